#include "protected_string.h"

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

bool ParseProtectedString(const std::string& text, std::vector<unsigned char>& blob,
                          std::string& error) {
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
        return false;
    }
    for (std::size_t i = begin; i < end; ++i) {
        if (HexValue(text[i]) < 0) {
            error = "the protected string has a character that is not a hexadecimal digit at "
                    "position " +
                    std::to_string(i - begin + 1);
            return false;
        }
    }
    if ((end - begin) % 2 != 0) {
        error = "the protected string has an odd number of digits (" + std::to_string(end - begin) +
                "); every byte takes two";
        return false;
    }
    blob.resize((end - begin) / 2);
    for (std::size_t i = 0; i < blob.size(); ++i) {
        blob[i] = static_cast<unsigned char>(HexValue(text[begin + 2 * i]) << 4 |
                                             HexValue(text[begin + 2 * i + 1]));
    }
    return true;
}
