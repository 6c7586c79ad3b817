// The prompts through POSIX calls: a line read at the prompt terminal
// (prompt_terminal.cpp), hidden (hidden_input.cpp) and edited by the
// program (line_editing.cpp), or typed with the terminal's own echo and
// editing. The standard streams are standard_streams.cpp's, text in the
// locale's character set codec.cpp's.

#include "platform/terminal.h"
#include "platform/line_reader.h"
#include "platform/linux/hidden_input.h"
#include "platform/linux/line_editing.h"
#include "platform/linux/prompt_terminal.h"
#include "platform/linux/standard_streams.h"
#include "platform/messages.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <poll.h>
#include <unistd.h>

bool ReadHiddenLine(const char* prompt, SecureBytes& line, Problem& error) {
    tty::Terminal terminal;
    if (!terminal.Open(error)) {
        return false;
    }
    tty::HiddenInput hidden;
    if (!hidden.Start(terminal, prompt, error)) {
        return false;
    }
    LineReader reader(line);
    tty::LineEditor editor(tty::HiddenInput::Saved(), reader);
    bool ok = true;
    unsigned char c = 0;
    for (;;) {
        const ssize_t got = read(terminal.Input(), &c, 1);
        if (got < 0) {
            const int code = errno;
            if (TryAgain(terminal.Input(), code, POLLIN)) {
                continue;
            }
            // TRANSLATORS: %s is the system's reason.
            error = Problem::Call(Localized("cannot read the terminal: %s"), code);
            ok = false;
            break;
        }
        if (got == 0) {
            if (reader.Started()) {
                error = Problem::Words(Localized("the terminal closed before the end of the line"));
                ok = false;
            }
            break;
        }
        if (editor.Take(c)) {
            break;
        }
    }
    WipeMemory(&c, sizeof c);
    if (const int code = hidden.Stop(true); code != 0 && ok) {
        // What was typed is not used: the next prompt would take the echo
        // left off for the terminal's own settings.
        error = Problem::Call(
            // TRANSLATORS: %s is the system's reason. 'stty sane' is a command
            // and stays as it is.
            Localized("cannot turn the terminal's echo back on: %s (the command 'stty sane' "
                      "turns it on)"),
            code);
        ok = false;
    }
    const LineReader::Result result = reader.Finish(ok, false);
    if (result == LineReader::Result::kTooLong) {
        // TRANSLATORS: %s is the longest line taken, in bytes.
        error = Problem::Other(LocalizedPlural("the line is longer than %s byte",
                                               "the line is longer than %s bytes", line.capacity()),
                               {std::to_string(line.capacity())});
    }
    return result == LineReader::Result::kRead;
}

bool ReadTypedLine(const char* prompt, std::string& line, std::size_t limit, Problem& error) {
    tty::Terminal terminal;
    if (!terminal.Open(error)) {
        return false;
    }
    tty::WriteAll(terminal.Output(), prompt, std::strlen(prompt));
    std::string typed;
    char chunk[4096];
    for (;;) {
        const ssize_t got = read(terminal.Input(), chunk, sizeof chunk);
        if (got < 0) {
            const int code = errno;
            if (TryAgain(terminal.Input(), code, POLLIN)) {
                continue;
            }
            error = Problem::Call(Localized("cannot read the terminal: %s"), code);
            return false;
        }
        if (got == 0) {
            // The end of input: what was typed before it is the line.
            break;
        }
        const char* end = static_cast<const char*>(std::memchr(chunk, '\n', got));
        typed.append(chunk, end != nullptr ? static_cast<std::size_t>(end - chunk)
                                           : static_cast<std::size_t>(got));
        if (typed.size() > limit) {
            error = Problem::Other(LocalizedPlural("the line is longer than %s byte",
                                                   "the line is longer than %s bytes", limit),
                                   {std::to_string(limit)});
            return false;
        }
        if (end != nullptr) {
            break;
        }
    }
    line.swap(typed);
    return true;
}
