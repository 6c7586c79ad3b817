// Text in the character set of the user's locale (LC_CTYPE) elsewhere than
// Windows, in UTF-8 on Windows: the conversions alone, which make no message,
// so that the messages themselves can be converted with them. The terminal's
// DecodeText and EncodeText (platform/terminal.h) put a failure into words.
#pragma once

#include "platform/secure_bytes.h"

#include <cstddef>

#include <wx/string.h>

// Why a conversion failed.
struct CodecFailure {
    enum class Kind {
        kNone,
        // The C library cannot convert the character set at all (`code`).
        kNoConversion,
        // The bytes end in the middle of a character (at byte `at`).
        kIncomplete,
        // Byte `at` starts no valid character; or, encoding, character `at`
        // has no form in the character set.
        kInvalid,
        // The text is too long for the system's conversion.
        kTooLong,
        // The conversion failed at `at` for another reason: `code`, an error
        // number elsewhere than Windows, the system's error code on Windows.
        kSystem,
    };
    Kind kind = Kind::kNone;
    // Counted from 0: the byte's offset decoding, the character's index
    // encoding.
    std::size_t at = 0;
    unsigned long code = 0;
};

// Decodes bytes of text in that character set. On failure `text` is left
// alone. What the conversion held is wiped.
bool DecodeLocaleText(const unsigned char* bytes, std::size_t size, wxString& text,
                      CodecFailure& failure);

// Encodes text in that character set, with one zero byte after it that
// size() does not count.
bool EncodeLocaleText(const wxString& text, SecureBytes& bytes, CodecFailure& failure);
