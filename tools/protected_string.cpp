#include "tools/protected_string.h"

#include "platform/hex.h"
#include "platform/messages.h"

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

bool ParseProtectedString(const std::string& text, std::vector<unsigned char>& blob,
                          std::string& error, ParseFailure* why) {
    ParseFailure ignored = ParseFailure::kNone;
    ParseFailure& failure = why != nullptr ? *why : ignored;
    failure = ParseFailure::kNone;
    std::size_t begin = 0;
    std::size_t end = text.size();
    // A byte-order mark, which editors (Notepad) put before the text of a
    // file, is not part of the string.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        begin = 3;
    }
    while (begin < end && IsSpace(text[begin])) {
        ++begin;
    }
    while (end > begin && IsSpace(text[end - 1])) {
        --end;
    }
    if (begin == end) {
        error = Localized("there is no protected string");
        failure = ParseFailure::kNoString;
        return false;
    }
    std::size_t at = 0;
    switch (hex::Decode(text.data() + begin, end - begin, blob, at)) {
    case hex::DecodeResult::kNotADigit:
        failure = ParseFailure::kNotADigit;
        if (text[begin + at] == '\n' || text[begin + at] == '\r') {
            // A string that a mail program or an editor wrapped: where the
            // first break is, by the characters before it and the line it
            // ends (counted from 1, blank lines before the string included).
            std::size_t line = 1;
            for (std::size_t i = 0; i < begin + at; ++i) {
                // CRLF, LF, or a CR alone as old Macintosh files have it.
                if (text[i] == '\n' || (text[i] == '\r' && text[i + 1] != '\n')) {
                    ++line;
                }
            }
            // TRANSLATORS: %s is how many characters of the protected string
            // come before the line break, then the number of the line that the
            // break ends, counted from 1.
            error = Fill(LocalizedPlural("the protected string is cut by a line break after its "
                                         "first %s character, at the end of line %s; join its "
                                         "lines into one line",
                                         "the protected string is cut by a line break after its "
                                         "first %s characters, at the end of line %s; join its "
                                         "lines into one line",
                                         at),
                         {std::to_string(at), std::to_string(line)});
            return false;
        }
        // TRANSLATORS: %s is the character's position in the protected
        // string, counted from 1 after the blanks before it.
        error = Fill(Localized("the protected string has a character that is not a hexadecimal "
                               "digit at position %s"),
                     {std::to_string(at + 1)});
        return false;
    case hex::DecodeResult::kOddLength:
        failure = ParseFailure::kOddLength;
        // TRANSLATORS: %s is the number of characters the protected string
        // has; hexadecimal digits, two for each byte.
        error = Fill(Localized("the protected string has an odd number of digits (%s); every byte "
                               "takes two"),
                     {std::to_string(end - begin)});
        return false;
    case hex::DecodeResult::kDecoded:
        break;
    }
    return true;
}
