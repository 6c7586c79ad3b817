// One line gathered byte by byte, as the command line reads standard input:
// where it ends, when it is too long, and that a line that fails is wiped.

#include "platform/line_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Outcome {
    LineReader::Result result;
    std::string line;
    // How many bytes the reader took from the input.
    std::size_t read;
};

// Reads one line of `input` into a line of `capacity` bytes; the input fails
// after `failAt` bytes when that is less than its size.
Outcome Read(const std::string& input, std::size_t capacity, bool drain,
             std::size_t failAt = std::string::npos) {
    SecureBytes line(capacity);
    std::size_t next = 0;
    const auto readByte = [&](unsigned char& c) {
        if (next == failAt) {
            return LineReader::Byte::kFailed;
        }
        if (next == input.size()) {
            return LineReader::Byte::kEnd;
        }
        c = static_cast<unsigned char>(input[next++]);
        return LineReader::Byte::kRead;
    };
    const LineReader::Result result = LineReader::ReadLine(readByte, line, drain);
    return {result, std::string(reinterpret_cast<const char*>(line.data()), line.size()), next};
}

TEST(LineReaderTest, ReadsOneLineAndTellsWhyItStopped) {
    using Result = LineReader::Result;
    const struct {
        const char* name;
        std::string input;
        bool drain;
        std::size_t failAt;
        Result result;
        std::string line;
        std::size_t read;
    } cases[] = {
        {"a line", "abc\nnext", false, std::string::npos, Result::kRead, "abc", 4},
        // What follows the CR, its LF included, stays unread.
        {"CRLF", "abc\r\nnext", false, std::string::npos, Result::kRead, "abc", 4},
        // A carriage return ends the line as a line feed does.
        {"a carriage return inside", "a\rb\n", false, std::string::npos, Result::kRead, "a", 2},
        {"two carriage returns", "ab\r\r\n", false, std::string::npos, Result::kRead, "ab", 3},
        {"a carriage return first", "\rab\n", false, std::string::npos, Result::kRead, "", 1},
        {"no line end", "abc", false, std::string::npos, Result::kRead, "abc", 3},
        {"nothing", "", false, std::string::npos, Result::kRead, "", 0},
        {"an empty line", "\nabc", false, std::string::npos, Result::kRead, "", 1},
        {"exactly full", "abcd\n", false, std::string::npos, Result::kRead, "abcd", 5},
        {"full, then CRLF", "abcd\r\n", false, std::string::npos, Result::kRead, "abcd", 5},
        // From a pipe the rest stays unread: it may have no end.
        {"too long, left", "abcdefgh\nnext", false, std::string::npos, Result::kTooLong, "", 5},
        // From a terminal the rest of the line is read and dropped.
        {"too long, drained", "abcdefgh\nnext", true, std::string::npos, Result::kTooLong, "", 9},
        {"too long, drained past a CR", "abcdefg\rh\nnext", true, std::string::npos,
         Result::kTooLong, "", 10},
        {"a failed read", "abcdef\n", false, 2, Result::kFailed, "", 2},
        {"a failed read, too long", "abcdefgh\n", true, 6, Result::kFailed, "", 6},
    };
    for (const auto& c : cases) {
        const Outcome outcome = Read(c.input, 4, c.drain, c.failAt);
        EXPECT_EQ(outcome.result, c.result) << c.name;
        EXPECT_EQ(outcome.line, c.line) << c.name;
        EXPECT_EQ(outcome.read, c.read) << c.name;
    }
}

TEST(LineReaderTest, ALineThatFailsIsWiped) {
    SecureBytes line(8);
    {
        LineReader reader(line);
        for (unsigned char c : std::string("secret")) {
            reader.Add(c);
        }
        reader.Keep(3);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(reader.data()), reader.size()), "sec");
        EXPECT_EQ(reader.Finish(false, false), LineReader::Result::kFailed);
    }
    EXPECT_EQ(line.size(), 0u);
    for (std::size_t i = 0; i < line.capacity(); ++i) {
        EXPECT_EQ(line.data()[i], 0) << i;
    }
}

} // namespace
