#include "tools/protected_string.h"

#include "platform/hex.h"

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
    while (begin < end && IsSpace(text[begin])) {
        ++begin;
    }
    while (end > begin && IsSpace(text[end - 1])) {
        --end;
    }
    if (begin == end) {
        error = "there is no protected string";
        failure = ParseFailure::kNoString;
        return false;
    }
    std::size_t at = 0;
    switch (hex::Decode(text.data() + begin, end - begin, blob, at)) {
    case hex::DecodeResult::kNotADigit:
        failure = ParseFailure::kNotADigit;
        error = "the protected string has a character that is not a hexadecimal digit at "
                "position " +
                std::to_string(at + 1);
        return false;
    case hex::DecodeResult::kOddLength:
        failure = ParseFailure::kOddLength;
        error = "the protected string has an odd number of digits (" + std::to_string(end - begin) +
                "); every byte takes two";
        return false;
    case hex::DecodeResult::kDecoded:
        break;
    }
    return true;
}
