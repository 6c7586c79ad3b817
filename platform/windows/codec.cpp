// Text in UTF-8, the character set of the program's standard streams on
// Windows: the conversions, and their failures put into words for the
// terminal's callers.

#include "platform/messages.h"
#include "platform/terminal.h"
#include "platform/text_codec.h"

#include <climits>
#include <string>
#include <utility>

#include <windows.h>

namespace {

// The offset of the first byte that does not start a valid UTF-8 sequence,
// or `size` when all are valid; `incomplete` says the text ends in the
// middle of one.
std::size_t FirstInvalidUtf8(const unsigned char* bytes, std::size_t size, bool& incomplete) {
    incomplete = false;
    std::size_t i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        std::size_t length;
        unsigned long min;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            min = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            min = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            min = 0x10000;
        } else {
            return i;
        }
        unsigned long code = lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            if (i + k == size) {
                incomplete = true;
                return i;
            }
            if ((bytes[i + k] & 0xC0) != 0x80) {
                return i;
            }
            code = code << 6 | (bytes[i + k] & 0x3F);
        }
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return i;
        }
        i += length;
    }
    return size;
}

} // namespace

bool DecodeLocaleText(const unsigned char* bytes, std::size_t size, wxString& text,
                      CodecFailure& failure) {
    bool incomplete = false;
    const std::size_t bad = FirstInvalidUtf8(bytes, size, incomplete);
    if (bad != size) {
        failure.kind = incomplete ? CodecFailure::Kind::kIncomplete : CodecFailure::Kind::kInvalid;
        failure.at = bad;
        return false;
    }
    if (size == 0) {
        text.clear();
        return true;
    }
    if (size > INT_MAX) {
        failure.kind = CodecFailure::Kind::kTooLong;
        return false;
    }
    // UTF-16 never takes more units than UTF-8 takes bytes.
    SecureBytes wide((size + 1) * sizeof(wchar_t));
    const int count = MultiByteToWideChar(
        CP_UTF8, MB_ERR_INVALID_CHARS, reinterpret_cast<const char*>(bytes), static_cast<int>(size),
        reinterpret_cast<wchar_t*>(wide.data()), static_cast<int>(size + 1));
    if (count <= 0) {
        failure.kind = CodecFailure::Kind::kSystem;
        failure.code = GetLastError();
        return false;
    }
    text.assign(reinterpret_cast<const wchar_t*>(wide.data()), static_cast<std::size_t>(count));
    return true;
}

bool EncodeLocaleText(const wxString& text, SecureBytes& bytes, CodecFailure& failure) {
    const wchar_t* wide = text.wc_str();
    const std::size_t length = text.length();
    // A surrogate without its partner has no form in UTF-8.
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned unit = static_cast<unsigned>(wide[i]);
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        const bool paired = high && i + 1 < length &&
                            static_cast<unsigned>(wide[i + 1]) >= 0xDC00 &&
                            static_cast<unsigned>(wide[i + 1]) <= 0xDFFF;
        if (low || (high && !paired)) {
            failure.kind = CodecFailure::Kind::kInvalid;
            failure.at = i;
            return false;
        }
        if (paired) {
            ++i;
        }
    }
    // No UTF-16 unit takes more than three bytes in UTF-8.
    SecureBytes out(3 * length);
    int written = 0;
    if (length > 0) {
        written = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length),
                                      reinterpret_cast<char*>(out.data()),
                                      static_cast<int>(out.capacity()), nullptr, nullptr);
        if (written <= 0) {
            failure.kind = CodecFailure::Kind::kSystem;
            failure.code = GetLastError();
            return false;
        }
    }
    out.resize(static_cast<std::size_t>(written));
    bytes = std::move(out);
    return true;
}

std::string TextCharacterSet() {
    return "UTF-8";
}

bool DecodeText(const unsigned char* bytes, std::size_t size, wxString& text, Problem& error) {
    CodecFailure failure;
    if (DecodeLocaleText(bytes, size, text, failure)) {
        return true;
    }
    const std::string where = std::to_string(failure.at + 1);
    if (failure.kind == CodecFailure::Kind::kIncomplete) {
        // TRANSLATORS: a reason that completes "the password is not valid
        // text: %s" (it: the password); the byte's position counts from 1,
        // then the character set's name.
        error = Problem::Other(Localized("it ends in the middle of a character (at byte %s) in the "
                                         "character set %s"),
                               {where, "UTF-8"});
    } else if (failure.kind == CodecFailure::Kind::kInvalid) {
        // TRANSLATORS: a reason that completes "the password is not valid
        // text: %s"; the byte's position counts from 1, then the character
        // set's name.
        error = Problem::Other(
            Localized("byte %s does not start a valid character in the character set %s"),
            {where, "UTF-8"});
    } else if (failure.kind == CodecFailure::Kind::kTooLong) {
        // TRANSLATORS: a reason that completes "the password is not valid
        // text: %s".
        error = Problem::Words(Localized("it is too long to convert"));
    } else {
        // TRANSLATORS: a reason that completes "the password is not valid
        // text: %s"; %s is the system's error number.
        error = Problem::Other(Localized("cannot convert it from UTF-8 (error %s)"),
                               {std::to_string(failure.code)});
    }
    return false;
}

bool EncodeText(const wxString& text, SecureBytes& bytes, Problem& error) {
    CodecFailure failure;
    if (EncodeLocaleText(text, bytes, failure)) {
        return true;
    }
    if (failure.kind == CodecFailure::Kind::kInvalid) {
        // TRANSLATORS: a reason that completes "the password cannot be
        // shown in this locale: %s"; the first %s is the character's
        // position, counted from 1, then the character set's name.
        error = Problem::Other(Localized("character %s has no form in the character set %s"),
                               {std::to_string(failure.at + 1), "UTF-8"});
    } else {
        // TRANSLATORS: a reason that completes "the password cannot be
        // shown in this locale: %s"; %s is the system's error number.
        error = Problem::Other(Localized("cannot convert the text to UTF-8 (error %s)"),
                               {std::to_string(failure.code)});
    }
    return false;
}
