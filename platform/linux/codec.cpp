// Text in the character set of the user's locale through the C library's
// iconv: the conversions, and their failures put into words for the
// terminal's callers.

#include "platform/linux/codec.h"

#include "platform/messages.h"
#include "platform/terminal.h"
#include "platform/text_codec.h"

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <string>
#include <utility>

#include <langinfo.h>

namespace codec {

namespace {

bool g_localeAvailable = true;

} // namespace

std::string CharacterLocale() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != 0) {
            return value;
        }
    }
    return "C";
}

bool UseLocaleCharacterType() {
    g_localeAvailable = std::setlocale(LC_CTYPE, "") != nullptr;
    return g_localeAvailable;
}

bool LocaleAvailable() {
    return g_localeAvailable;
}

bool Iconv::Open(const char* to, const char* from) {
    Close();
    m_handle = iconv_open(to, from);
    return ok();
}

bool Iconv::ConvertAll(char** in, std::size_t* inLeft, char** out, std::size_t* outLeft) {
    const auto failed = static_cast<std::size_t>(-1);
    return iconv(m_handle, in, inLeft, out, outLeft) != failed &&
           iconv(m_handle, nullptr, nullptr, out, outLeft) != failed;
}

void Iconv::Reset() {
    if (ok()) {
        iconv(m_handle, nullptr, nullptr, nullptr, nullptr);
    }
}

void Iconv::Close() {
    if (ok()) {
        Reset();
        iconv_close(m_handle);
        m_handle = kClosed;
    }
}

} // namespace codec

namespace {

// Whether the locale's character set is ASCII alone, as in the C locale and
// when the locale asked for is not installed.
bool IsAsciiOnly() {
    const std::string name = nl_langinfo(CODESET);
    return name == "ANSI_X3.4-1968" || name == "ASCII" || name == "US-ASCII";
}

// The failure of a conversion that stopped `at`, from errno.
CodecFailure Stopped(std::size_t at) {
    const int code = errno;
    CodecFailure failure;
    failure.kind = code == EINVAL   ? CodecFailure::Kind::kIncomplete
                   : code == EILSEQ ? CodecFailure::Kind::kInvalid
                                    : CodecFailure::Kind::kSystem;
    failure.at = at;
    failure.code = static_cast<unsigned long>(code);
    return failure;
}

CodecFailure NoConversion() {
    CodecFailure failure;
    failure.kind = CodecFailure::Kind::kNoConversion;
    failure.code = static_cast<unsigned long>(errno);
    return failure;
}

} // namespace

bool DecodeLocaleText(const unsigned char* bytes, std::size_t size, wxString& text,
                      CodecFailure& failure) {
    codec::Iconv convert("WCHAR_T", nl_langinfo(CODESET));
    if (!convert.ok()) {
        failure = NoConversion();
        return false;
    }
    // No byte gives more than one character (a sequence that gives two, as in
    // Big5-HKSCS, is two bytes long).
    SecureBytes wide((size + 1) * sizeof(wchar_t));
    char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes));
    std::size_t inLeft = size;
    char* out = reinterpret_cast<char*>(wide.data());
    std::size_t outLeft = wide.capacity();
    if (!convert.ConvertAll(&in, &inLeft, &out, &outLeft)) {
        failure = Stopped(static_cast<std::size_t>(in - reinterpret_cast<const char*>(bytes)));
        return false;
    }
    const std::size_t count =
        static_cast<std::size_t>(out - reinterpret_cast<char*>(wide.data())) / sizeof(wchar_t);
    text.assign(reinterpret_cast<const wchar_t*>(wide.data()), count);
    return true;
}

bool EncodeLocaleText(const wxString& text, SecureBytes& bytes, CodecFailure& failure) {
    codec::Iconv convert(nl_langinfo(CODESET), "WCHAR_T");
    if (!convert.ok()) {
        failure = NoConversion();
        return false;
    }
    const wchar_t* wide = text.wc_str();
    const std::size_t length = text.length();
    SecureBytes out((length + 1) * MB_LEN_MAX);
    char* in = const_cast<char*>(reinterpret_cast<const char*>(wide));
    std::size_t inLeft = length * sizeof(wchar_t);
    char* to = reinterpret_cast<char*>(out.data());
    std::size_t toLeft = out.capacity();
    if (!convert.ConvertAll(&in, &inLeft, &to, &toLeft)) {
        failure = Stopped(static_cast<std::size_t>(in - reinterpret_cast<const char*>(wide)) /
                          sizeof(wchar_t));
        return false;
    }
    out.resize(static_cast<std::size_t>(to - reinterpret_cast<char*>(out.data())));
    bytes = std::move(out);
    return true;
}

std::string TextCharacterSet() {
    std::string name = nl_langinfo(CODESET);
    if (!codec::LocaleAvailable()) {
        // TRANSLATORS: the first %s is the name of a character set (the C
        // library's own, as "ANSI_X3.4-1968"), the second the name of the
        // locale the user asked for. It completes sentences as "byte 3 does
        // not start a valid character in the character set %s".
        name = Fill(Localized("%s, as the locale \"%s\" is not available on this system"),
                    {name, codec::CharacterLocale()});
    }
    return name;
}

bool DecodeText(const unsigned char* bytes, std::size_t size, wxString& text, Problem& error) {
    CodecFailure failure;
    if (DecodeLocaleText(bytes, size, text, failure)) {
        return true;
    }
    const int code = static_cast<int>(failure.code);
    const std::string where = std::to_string(failure.at + 1);
    // Reasons that complete "the password is not valid text: %s".
    if (failure.kind == CodecFailure::Kind::kNoConversion) {
        // TRANSLATORS: a reason that completes sentences as "the password is
        // not valid text: %s"; the first %s is the character set's name, the
        // second the system's reason.
        error = Problem::Other(Localized("cannot convert from the character set %s: %s"),
                               {TextCharacterSet(), ErrorText(code)});
    } else if (failure.kind == CodecFailure::Kind::kIncomplete) {
        // TRANSLATORS: a reason that completes "the password is not valid
        // text: %s" (it: the password); the byte's position counts from 1,
        // then the character set's name.
        error = Problem::Other(Localized("it ends in the middle of a character (at byte %s) in the "
                                         "character set %s"),
                               {where, TextCharacterSet()});
    } else if (failure.kind == CodecFailure::Kind::kInvalid && IsAsciiOnly() &&
               (bytes[failure.at] & 0x80) != 0) {
        // The C locale, or one that is not installed: say what to run the
        // program in instead.
        error = Problem::Words(
            codec::LocaleAvailable()
                ? Fill(
                      // TRANSLATORS: a reason that completes "the
                      // password is not valid text: %s"; the byte's
                      // position counts from 1, then the locale's name
                      // ("C"). LC_ALL=C.UTF-8 is typed as it is.
                      Localized("byte %s is not ASCII, and the locale \"%s\" takes only "
                                "ASCII; run the program in the locale the password is "
                                "typed in (as LC_ALL=C.UTF-8 for UTF-8 text)"),
                      {where, codec::CharacterLocale()})
                : Fill(
                      // TRANSLATORS: a reason that completes "the
                      // password is not valid text: %s"; the byte's
                      // position counts from 1, then the name of the
                      // locale the user asked for. "locale -a" is a
                      // command, typed as it is.
                      Localized("byte %s is not ASCII, and the locale \"%s\" is not "
                                "available on this system, so only ASCII is taken; run "
                                "the program in an installed locale of the character "
                                "set the password is typed in (\"locale -a\" lists "
                                "them)"),
                      {where, codec::CharacterLocale()}));
    } else if (failure.kind == CodecFailure::Kind::kInvalid) {
        error = Problem::Words(Fill(
            // TRANSLATORS: a reason that completes "the password is not
            // valid text: %s"; the byte's position counts from 1, then the
            // character set's name.
            Localized("byte %s does not start a valid character in the character set %s"),
            {where, TextCharacterSet()}));
    } else {
        error =
            // TRANSLATORS: a reason that completes "the password is not valid
            // text: %s" (it: the password); the byte's position counts from 1,
            // then the system's reason and the character set's name.
            Problem::Other(Localized("cannot convert it at byte %s: %s in the character set %s"),
                           {where, ErrorText(code), TextCharacterSet()});
    }
    return false;
}

bool EncodeText(const wxString& text, SecureBytes& bytes, Problem& error) {
    CodecFailure failure;
    if (EncodeLocaleText(text, bytes, failure)) {
        return true;
    }
    const int code = static_cast<int>(failure.code);
    const std::string where = std::to_string(failure.at + 1);
    if (failure.kind == CodecFailure::Kind::kNoConversion) {
        // TRANSLATORS: a reason that completes "the password cannot be shown
        // in this locale: %s"; the first %s is the character set's name, the
        // second the system's reason.
        error = Problem::Other(Localized("cannot convert to the character set %s: %s"),
                               {TextCharacterSet(), ErrorText(code)});
    } else if (failure.kind == CodecFailure::Kind::kInvalid) {
        // TRANSLATORS: a reason that completes "the password cannot be
        // shown in this locale: %s"; the character's position in the
        // password, counted from 1, then the character set's name.
        error = Problem::Other(Localized("character %s has no form in the character set %s"),
                               {where, TextCharacterSet()});
    } else {
        // TRANSLATORS: a reason that completes "the password cannot be
        // shown in this locale: %s"; the character's position in the
        // password, counted from 1, the character set's name, then the
        // system's reason.
        error = Problem::Other(Localized("cannot convert character %s to the character set %s: %s"),
                               {where, TextCharacterSet(), ErrorText(code)});
    }
    return false;
}
