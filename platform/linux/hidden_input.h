// A terminal with its echo and line editing off while a password is typed,
// and signal handlers that put its settings back before the program ends or
// stops (and take them away again, with the prompt shown again, when it
// continues).
#pragma once

#include "platform/linux/prompt_terminal.h"
#include "platform/problem.h"

#include <termios.h>

namespace tty {

// The terminal's echo and line editing off for as long as this lives; its
// settings come back however the program leaves. One at a time: the signal
// handlers see the terminal through the program's one copy of its settings.
class HiddenInput {
public:
    HiddenInput() = default;
    HiddenInput(const HiddenInput&) = delete;
    HiddenInput& operator=(const HiddenInput&) = delete;
    ~HiddenInput() { Stop(true); }

    // Turns the echo and line editing off and writes `prompt` (which must
    // outlive this) to the terminal; false with `error` said, the terminal
    // as it was, when it cannot.
    bool Start(const Terminal& terminal, const char* prompt, Problem& error);

    // Puts the terminal back; `newline` ends the prompt's line, as the
    // unechoed Enter did not. 0, or the errno of the call that could not put
    // the settings back (the echo is still off then).
    int Stop(bool newline);

    // The terminal's settings as Start found them: the editing keys the
    // terminal would have obeyed.
    static const termios& Saved();

private:
    bool m_active = false;
};

} // namespace tty
