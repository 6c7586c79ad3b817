// The hidden input through POSIX calls: the terminal's settings changed with
// tcsetattr, and a handler for every signal that would end or stop the
// program while they are changed.

#include "platform/linux/hidden_input.h"

#include "platform/messages.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>

#include <termios.h>
#include <unistd.h>

namespace tty {
namespace {

// --- the terminal's settings, as the signal handlers see them ---------------
//
// The handlers read these and nothing else, and call only async-signal-safe
// functions (tcsetattr, write, sigaction, sigprocmask, raise).

int g_terminal = -1;
int g_output = -1;
termios g_saved{};
termios g_quiet{};
volatile std::sig_atomic_t g_changed = 0;
const char* g_prompt = "";
std::size_t g_promptLength = 0;

// Signals whose default action ends the program (signal(7)'s "Term" and
// "Core"), besides the real-time ones from SIGRTMIN to SIGRTMAX, which the C
// library numbers at run time. Faults are among them: one sent from outside
// (kill -SEGV) ends the program as surely as one of its own, and after a
// real fault the handler puts the terminal back and the fault's default
// action follows. SIGKILL and SIGSTOP cannot be caught: after them the
// terminal stays as the prompt left it, as it does for every program. SIGPIPE
// stays ignored (PrepareStandardStreams).
constexpr int kEndingSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV,
    SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
#ifdef SIGLOST
    SIGLOST,
#endif
};
constexpr std::size_t kFixedCount = std::size(kEndingSignals);
// Room for those, every real-time signal, then the terminal's stop and the
// continue that follows a stop.
constexpr std::size_t kMaxHandled = kFixedCount + NSIG + 2;

// The signals the prompt handles, in order: the ending ones, SIGTSTP, then
// SIGCONT. Fixed once the first prompt starts, so the handlers only read it.
int g_handled[kMaxHandled] = {};
std::size_t g_handledCount = 0;

void ListHandledSignals() {
    if (g_handledCount != 0) {
        return;
    }
    std::size_t count = 0;
    // Each once, although some systems give two names one number, so that
    // the action saved for a signal is never the handler itself.
    const auto add = [&count](int signo) {
        if (std::find(g_handled, g_handled + count, signo) == g_handled + count) {
            g_handled[count++] = signo;
        }
    };
    for (int signo : kEndingSignals) {
        add(signo);
    }
    for (int signo = SIGRTMIN; signo <= SIGRTMAX; ++signo) {
        add(signo);
    }
    add(SIGTSTP);
    add(SIGCONT);
    g_handledCount = count;
}

int HandledSignal(std::size_t i) {
    return g_handled[i];
}

int SetTerminal(int when, const termios& settings) {
    int result;
    do {
        result = tcsetattr(g_terminal, when, &settings);
    } while (result != 0 && errno == EINTR);
    return result;
}

extern "C" void OnSignal(int signo);

struct sigaction HandlerAction() {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    // One handler at a time, except that a continue may come in the middle of
    // the stop's handler.
    for (std::size_t i = 0; i < g_handledCount; ++i) {
        if (HandledSignal(i) != SIGCONT) {
            sigaddset(&action.sa_mask, HandledSignal(i));
        }
    }
    return action;
}

// The signal's default action, now: the end of the program, or a stop.
void RaiseWithDefaultAction(int signo) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signo, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signo);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signo);
}

extern "C" void OnSignal(int signo) {
    const int savedErrno = errno;
    if (signo == SIGCONT) {
        // Whoever stopped the program may have turned the echo back on.
        if (g_changed) {
            tcsetattr(g_terminal, TCSANOW, &g_quiet);
        }
        errno = savedErrno;
        return;
    }
    if (g_changed) {
        tcsetattr(g_terminal, TCSANOW, &g_saved);
        WriteAll(g_output, "\n", 1);
    }
    RaiseWithDefaultAction(signo);
    // Only a stop comes back here, once the program is continued.
    const struct sigaction again = HandlerAction();
    sigaction(signo, &again, nullptr);
    if (g_changed) {
        tcsetattr(g_terminal, TCSANOW, &g_quiet);
        WriteAll(g_output, g_prompt, g_promptLength);
    }
    errno = savedErrno;
}

sigset_t HandledSet() {
    sigset_t set;
    sigemptyset(&set);
    for (std::size_t i = 0; i < g_handledCount; ++i) {
        sigaddset(&set, HandledSignal(i));
    }
    return set;
}

// What Start found and replaced, for Stop to put back; the handlers never
// read these.
struct sigaction g_previous[kMaxHandled] {};
bool g_installed[kMaxHandled] = {};

} // namespace

bool HiddenInput::Start(const Terminal& terminal, const char* prompt, Problem& error) {
    ListHandledSignals();
    g_terminal = terminal.Input();
    g_output = terminal.Output();
    if (tcgetattr(g_terminal, &g_saved) != 0) {
        const int code = errno;
        // TRANSLATORS: %s is the system's reason.
        error = Problem::Call(Localized("cannot read the terminal's settings: %s"), code);
        return false;
    }
    g_quiet = g_saved;
    g_quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON);
    g_quiet.c_cc[VMIN] = 1;
    g_quiet.c_cc[VTIME] = 0;
    g_prompt = prompt;
    g_promptLength = std::strlen(prompt);

    const sigset_t handled = HandledSet();
    sigset_t before;
    sigprocmask(SIG_BLOCK, &handled, &before);
    const struct sigaction action = HandlerAction();
    for (std::size_t i = 0; i < g_handledCount; ++i) {
        sigaction(HandledSignal(i), nullptr, &g_previous[i]);
        // A signal the caller chose to ignore stays ignored.
        g_installed[i] = g_previous[i].sa_handler != SIG_IGN || HandledSignal(i) == SIGCONT;
        if (g_installed[i]) {
            sigaction(HandledSignal(i), &action, nullptr);
        }
    }
    g_changed = 1;
    m_active = true;
    termios now{};
    errno = 0;
    const bool quiet = SetTerminal(TCSAFLUSH, g_quiet) == 0 && tcgetattr(g_terminal, &now) == 0 &&
                       (now.c_lflag & ECHO) == 0 && (now.c_lflag & ICANON) == 0;
    const int code = errno;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (!quiet) {
        error = Problem::Other(
            // TRANSLATORS: %s is the system's reason, or the sentence that
            // says the terminal kept its echo on although the call succeeded.
            Localized("cannot turn the terminal's echo off: %s"),
            {code != 0 ? ErrorText(code) : Localized("the setting did not take")});
        Stop(false);
        return false;
    }
    WriteAll(g_output, prompt, g_promptLength);
    return true;
}

int HiddenInput::Stop(bool newline) {
    if (!m_active) {
        return 0;
    }
    const sigset_t handled = HandledSet();
    sigset_t before;
    sigprocmask(SIG_BLOCK, &handled, &before);
    const int code = SetTerminal(TCSAFLUSH, g_saved) == 0 ? 0 : errno;
    g_changed = 0;
    for (std::size_t i = 0; i < g_handledCount; ++i) {
        if (g_installed[i]) {
            sigaction(HandledSignal(i), &g_previous[i], nullptr);
        }
    }
    m_active = false;
    // A signal that came meanwhile now has the caller's action, with the
    // terminal as it was.
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (newline) {
        WriteAll(g_output, "\n", 1);
    }
    return code;
}

const termios& HiddenInput::Saved() {
    return g_saved;
}

} // namespace tty
