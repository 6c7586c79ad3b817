// The terminal the prompts talk to, and the writes they make to it.
#pragma once

#include "platform/problem.h"

#include <cstddef>

namespace tty {

// The controlling terminal, opened for reading and writing, when the program
// has one; else the terminal on standard input, with the prompt written to it
// when it is open for writing and to standard error when it is not.
class Terminal {
public:
    Terminal() = default;
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
    ~Terminal();

    // False with `error` said when the program has neither.
    bool Open(Problem& error);

    int Input() const { return m_input; }
    int Output() const { return m_output; }

private:
    int m_opened = -1;
    int m_input = -1;
    int m_output = -1;
};

// Writes `size` bytes of `text` to `fd`, tried again after an interruption;
// gives up silently when the write fails. Safe in a signal handler.
void WriteAll(int fd, const char* text, std::size_t size);

} // namespace tty
