#include "src/password_encoder.h"

#include "platform/ansi.h"
#include "platform/data_protection.h"
#include "platform/hex.h"
#include "platform/messages.h"
#include "platform/secure_bytes.h"

#include <wx/intl.h>
#include <wx/string.h>

#include <cstdint>
#include <string>
#include <type_traits>

namespace {

// Replaces `text` with the digits of `bytes`, written in place.
void WriteDigits(const BYTE* bytes, std::size_t size, wxString& text) {
    const std::size_t digits = 2 * size;
#if wxUSE_UNICODE_WCHAR && wxUSE_STL_BASED_WXSTRING
    // Where the toolkit keeps a string's characters in a std::wstring, its
    // string buffer is a copy of its own, assigned to the string when it goes:
    // the digits would be written twice. ToStdWstring gives that std::wstring
    // itself, by reference (checked here), and the string keeps nothing
    // derived from it that a later call trusts (its narrow copy is made again
    // at each use), so the digits go straight into it. `text` is not const:
    // writing through the reference is sound.
    static_assert(std::is_same<decltype(text.ToStdWstring()), const std::wstring&>::value,
                  "ToStdWstring gives the string's own characters");
    auto& characters = const_cast<std::wstring&>(text.ToStdWstring());
    characters.resize(digits);
    hex::EncodeWide(bytes, size, &characters[0]);
#else
    wxStringBufferLength buffer(text, digits);
    hex::EncodeWide(bytes, size, buffer);
    buffer.SetLength(digits);
#endif
}

} // namespace

wxString& EncryptPassword(const wxString& password, wxString& encrypted) {
    // The input blob covers the code-page bytes and their terminating zero.
    SecureBytes plain = ToAnsiCodePage(password);
    DATA_BLOB in{static_cast<DWORD>(plain.size() + 1), plain.data()};
    DATA_BLOB out{0, nullptr};
    if (CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                         &out) != TRUE) {
        return encrypted;
    }

    WriteDigits(out.pbData, out.cbData, encrypted);

    WipeMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return encrypted;
}

Problem ProtectionFailure() {
    return ProtectionProblem(GetLastError());
}

CharactersChanged FindCharactersChanged(const wxString& password) {
    CharactersChanged changed;
    const wchar_t* wide = password.wc_str();
    const std::size_t length = password.length();
    std::size_t position = 0;
    for (std::size_t i = 0; i < length; ++position) {
        // A character outside the Basic Multilingual Plane is two units where
        // wide characters are UTF-16.
        std::size_t units = 1;
        if (sizeof(wchar_t) == 2 && i + 1 < length && wide[i] >= 0xD800 && wide[i] <= 0xDBFF &&
            wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
            units = 2;
        }
        if (static_cast<std::uint32_t>(wide[i]) >= 0x80) {
            wxString one(wide + i, units);
            SecureBytes bytes = ToAnsiCodePage(one);
            wxString back = FromAnsiCodePage(bytes.data(), bytes.size());
            if (back != one) {
                changed.positions.push_back(position + 1);
                if (back == wxT("??")) {
                    changed.pairsOfQuestionMarks = true;
                } else if (back == wxT("?")) {
                    changed.questionMarks = true;
                } else {
                    changed.lookAlikes = true;
                }
            }
            WipeString(one);
            WipeString(back);
        }
        i += units;
    }
    return changed;
}

namespace {

// "3", "1-6", "1, 3 and 5-7".
wxString ListPositions(const std::vector<std::size_t>& positions) {
    std::vector<wxString> runs;
    for (std::size_t i = 0; i < positions.size();) {
        std::size_t j = i;
        while (j + 1 < positions.size() && positions[j + 1] == positions[j] + 1) {
            ++j;
        }
        runs.push_back(j - i >= 2 ? wxString::Format(wxT("%zu-%zu"), positions[i], positions[j])
                                  : wxString::Format(wxT("%zu"), positions[i]));
        if (j - i == 1) {
            runs.push_back(wxString::Format(wxT("%zu"), positions[j]));
        }
        i = j + 1;
    }
    wxString text = runs.empty() ? wxString() : runs[0];
    for (std::size_t i = 1; i < runs.size(); ++i) {
        // TRANSLATORS: joins the positions of a list of characters: "1, 3 and
        // 5-7" is "1" and "3", then that and "5-7".
        text = FillText(i + 1 == runs.size() ? _("%s and %s") : _("%s, %s"), {text, runs[i]});
    }
    return text;
}

} // namespace

wxString DescribeCharactersChanged(const wxString& password) {
    const CharactersChanged changed = FindCharactersChanged(password);
    if (changed.positions.empty()) {
        return wxString();
    }
    // One character or several: the sentence's grammar follows whether it
    // names one position or a list, which the plural rules of a language do
    // not say (21 takes the singular in Russian).
    const bool one = changed.positions.size() == 1;
    const wxString positions = ListPositions(changed.positions);
    const wxString codePage = wxString::Format(wxT("%u"), AnsiCodePage());
    if (one) {
        // One character becomes one thing.
        if (changed.pairsOfQuestionMarks) {
            return FillText(
                // TRANSLATORS: %s is the position of the character in the
                // password ("3"), %u the code page's number. Such a character
                // is an emoji or another beyond U+FFFF.
                _("Character %s of the password cannot be stored in code page %u and becomes "
                  "two question marks."),
                {positions, codePage});
        }
        if (changed.questionMarks) {
            return FillText(
                // TRANSLATORS: %s is the position of the character in the
                // password ("3"), %u the code page's number.
                _("Character %s of the password cannot be stored in code page %u and becomes a "
                  "question mark."),
                {positions, codePage});
        }
        return FillText(
            // TRANSLATORS: %s is the position of the character in the password
            // ("3"), %u the code page's number. The character is replaced by
            // one that looks like it (a for ā).
            _("Character %s of the password cannot be stored in code page %u and becomes a "
              "similar-looking character."),
            {positions, codePage});
    }
    if (!changed.lookAlikes) {
        return changed.pairsOfQuestionMarks
                   ? FillText(
                         // TRANSLATORS: %s lists positions in the password ("1,
                         // 3 and 5-7"), %u is the code page's number. U+FFFF is
                         // written as it is.
                         _("Characters %s of the password cannot be stored in code page %u and "
                           "become question marks, two for each emoji or other character "
                           "beyond U+FFFF."),
                         {positions, codePage})
                   : FillText(
                         // TRANSLATORS: %s lists positions in the password ("1,
                         // 3 and 5-7"), %u is the code page's number.
                         _("Characters %s of the password cannot be stored in code page %u and "
                           "become question marks."),
                         {positions, codePage});
    }
    if (changed.pairsOfQuestionMarks) {
        return FillText(
            // TRANSLATORS: %s lists positions in the password ("1, 3 and 5-7"),
            // %u is the code page's number. U+FFFF is written as it is.
            _("Characters %s of the password cannot be stored in code page %u and become "
              "similar-looking characters or question marks, two for each emoji or other "
              "character beyond U+FFFF."),
            {positions, codePage});
    }
    return changed.questionMarks
               ? FillText(
                     // TRANSLATORS: %s lists positions in the password ("1, 3 and
                     // 5-7"), %u is the code page's number.
                     _("Characters %s of the password cannot be stored in code page %u and "
                       "become similar-looking characters or question marks."),
                     {positions, codePage})
               : FillText(
                     // TRANSLATORS: %s lists positions in the password ("1, 3 and
                     // 5-7"), %u is the code page's number.
                     _("Characters %s of the password cannot be stored in code page %u and "
                       "become similar-looking characters."),
                     {positions, codePage});
}
