// One line of a password's input, gathered a byte at a time: from a pipe or
// file, or typed at a terminal whose editing keys the caller reads. The line
// is never cut: bytes past its capacity make the line too long, and a line
// that fails or is too long is wiped.
#pragma once

#include "platform/secure_bytes.h"

#include <cstddef>

class LineReader {
public:
    // How the line ended.
    enum class Result { kRead, kTooLong, kFailed };
    // What a byte read gives.
    enum class Byte { kRead, kEnd, kFailed };

    // Gathers into `line`, whose capacity is the longest line taken.
    explicit LineReader(SecureBytes& line) : m_line(line) {}
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;
    // A line not finished is wiped.
    ~LineReader();

    // Adds a byte of the line; past the capacity it is dropped and the line
    // is too long.
    void Add(unsigned char c);
    // Whether the line has no room left.
    bool Full() const { return m_used == m_line.capacity(); }
    // Whether bytes were dropped past the capacity.
    bool TooLong() const { return m_tooLong; }
    // Whether anything was read into the line, a part dropped included.
    bool Started() const { return m_used > 0 || m_tooLong; }
    const unsigned char* data() const { return m_line.data(); }
    std::size_t size() const { return m_used; }
    // Keeps the first `kept` bytes and wipes the rest (a key that erases).
    void Keep(std::size_t kept);

    // Ends the line: as read when `ok` and it fitted, without a carriage
    // return at its end when `dropReturn`; otherwise wiped and empty.
    Result Finish(bool ok, bool dropReturn);

    // Reads one line with `read(c)`, a byte at a time, up to its first "\r"
    // or "\n" (so "\r\n" and a carriage return alone end it too; what
    // follows stays unread) or the end of the input. When the line is too
    // long, the rest of it is read and dropped up to "\n" when `drain` (so
    // that none of it reaches the next reader of a terminal), or left unread.
    template <typename Read> static Result ReadLine(Read read, SecureBytes& line, bool drain) {
        LineReader reader(line);
        unsigned char c = 0;
        Byte got = Byte::kRead;
        for (;;) {
            got = read(c);
            if (got != Byte::kRead || c == '\n' || (c == '\r' && !reader.TooLong())) {
                break;
            }
            const bool last = reader.Full() && !drain;
            reader.Add(c);
            if (last) {
                break;
            }
        }
        WipeMemory(&c, sizeof c);
        return reader.Finish(got != Byte::kFailed, false);
    }

private:
    SecureBytes& m_line;
    std::size_t m_used = 0;
    bool m_tooLong = false;
    bool m_finished = false;
};
