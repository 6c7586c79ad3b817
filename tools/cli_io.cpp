/*
 * Carries a command's result or failure to the standard streams and hands back the matching exit
 * status. The Output overloads end in the one for bytes, which also finishes the stream, so a
 * command calls Output once, as its last write.
 */
#include "tools/cli_io.h"

#include "platform/line_reader.h"
#include "platform/messages.h"
#include "platform/terminal.h"

int Fail(const std::string& message, int code) {
    WriteStandardError("velmor-protect: " + message + "\n");
    return code;
}

int Fail(const Problem& problem, int code) {
    return Fail(problem.Text(), code);
}

int Output(const void* data, std::size_t size) {
    Problem error;
    // Finishing can fail after a write that succeeded, so both are checked before 0 is returned.
    if (!WriteStandardOutput(data, size, error) || !FinishStandardOutput(error)) {
        return Fail(error);
    }
    return 0;
}

int Output(const std::string& text) {
    return Output(text.data(), text.size());
}

bool CheckOutput(Problem& error) {
    return WriteStandardOutput("", 0, error);
}

bool IsStandardStream(const std::string& file) {
    return file.empty() || file == "-";
}

bool ReadFirstLine(SecureBytes& line, Problem& error) {
    const auto readByte = [&error](unsigned char& c) {
        std::size_t got = 0;
        if (!ReadStandardInput(&c, 1, got, error)) {
            return LineReader::Byte::kFailed;
        }
        // A successful read of no bytes is the end of the input; a failed one has already filled
        // `error`.
        return got == 0 ? LineReader::Byte::kEnd : LineReader::Byte::kRead;
    };
    // What follows a line too long stays unread: the input may have no end.
    const LineReader::Result result = LineReader::ReadLine(readByte, line, false);
    // Only this result gets its message here, since the reader knows nothing of passwords.
    if (result == LineReader::Result::kTooLong) {
        error =
            Problem::Other(LocalizedPlural("the password is longer than %s byte",
                                           "the password is longer than %s bytes", line.capacity()),
                           {std::to_string(line.capacity())});
    }
    return result == LineReader::Result::kRead;
}
