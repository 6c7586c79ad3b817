// The prompts through POSIX calls: the controlling terminal opened for them,
// a line read from it with echo and line editing off, and signal handlers
// that put the terminal's settings back before the program ends or stops. The standard streams are
// standard_streams.cpp's, text in the locale's character set codec.cpp's.

#include "platform/terminal.h"
#include "platform/line_reader.h"
#include "platform/linux/standard_streams.h"
#include "platform/messages.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <iterator>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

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

void WriteAll(int fd, const char* text, std::size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, text, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        text += written;
        size -= static_cast<std::size_t>(written);
    }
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

// The terminal the prompts talk to: the controlling terminal, opened for
// reading and writing, when the program has one; else the terminal on
// standard input, with the prompt written to it when it is open for writing
// and to standard error when it is not.
class PromptTerminal {
public:
    PromptTerminal() = default;
    PromptTerminal(const PromptTerminal&) = delete;
    PromptTerminal& operator=(const PromptTerminal&) = delete;
    ~PromptTerminal() {
        if (m_opened >= 0) {
            close(m_opened);
        }
    }

    bool Open(Problem& error) {
        do {
            m_opened = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        } while (m_opened < 0 && errno == EINTR);
        if (m_opened >= 0) {
            m_input = m_output = m_opened;
            return true;
        }
        const int code = errno;
        if (isatty(STDIN_FILENO) != 0) {
            const int flags = fcntl(STDIN_FILENO, F_GETFL);
            m_input = STDIN_FILENO;
            m_output = flags != -1 && (flags & O_ACCMODE) == O_RDWR ? STDIN_FILENO : STDERR_FILENO;
            return true;
        }
        error = Problem::Call(
            // TRANSLATORS: %s is the system's reason why /dev/tty did not open.
            Localized("there is no terminal to ask at: no controlling terminal (/dev/tty: "
                      "%s), and standard input is neither a terminal, a pipe nor a file"),
            code);
        return false;
    }

    int Input() const { return m_input; }
    int Output() const { return m_output; }

private:
    int m_opened = -1;
    int m_input = -1;
    int m_output = -1;
};

// A terminal with echo and line editing off, for as long as this lives; its
// settings come back however the program leaves.
class HiddenInput {
public:
    HiddenInput() = default;
    HiddenInput(const HiddenInput&) = delete;
    HiddenInput& operator=(const HiddenInput&) = delete;
    ~HiddenInput() { Stop(true); }

    bool Start(const PromptTerminal& terminal, const char* prompt, Problem& error) {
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
            sigaction(HandledSignal(i), nullptr, &m_previous[i]);
            // A signal the caller chose to ignore stays ignored.
            m_installed[i] = m_previous[i].sa_handler != SIG_IGN || HandledSignal(i) == SIGCONT;
            if (m_installed[i]) {
                sigaction(HandledSignal(i), &action, nullptr);
            }
        }
        g_changed = 1;
        m_active = true;
        termios now{};
        errno = 0;
        const bool quiet = SetTerminal(TCSAFLUSH, g_quiet) == 0 &&
                           tcgetattr(g_terminal, &now) == 0 && (now.c_lflag & ECHO) == 0 &&
                           (now.c_lflag & ICANON) == 0;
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

    // Puts the terminal back; `newline` ends the prompt's line, as the
    // unechoed Enter did not.
    void Stop(bool newline) {
        if (!m_active) {
            return;
        }
        const sigset_t handled = HandledSet();
        sigset_t before;
        sigprocmask(SIG_BLOCK, &handled, &before);
        SetTerminal(TCSAFLUSH, g_saved);
        g_changed = 0;
        for (std::size_t i = 0; i < g_handledCount; ++i) {
            if (m_installed[i]) {
                sigaction(HandledSignal(i), &m_previous[i], nullptr);
            }
        }
        m_active = false;
        // A signal that came meanwhile now has the caller's action, with the
        // terminal as it was.
        sigprocmask(SIG_SETMASK, &before, nullptr);
        if (newline) {
            WriteAll(g_output, "\n", 1);
        }
    }

private:
    bool m_active = false;
    struct sigaction m_previous[kMaxHandled] {};
    bool m_installed[kMaxHandled] = {};
};

bool IsSpecial(const termios& settings, int index, unsigned char c) {
    const cc_t value = settings.c_cc[index];
    return value != _POSIX_VDISABLE && c == value;
}

struct Character {
    std::size_t start;
    bool word; // a letter, digit or underscore
};

// Where each character of `bytes` starts in the locale's character set. A
// byte that starts no valid character counts as one; an unfinished one at the
// end as one character.
std::vector<Character> Characters(const unsigned char* bytes, std::size_t size) {
    std::vector<Character> characters;
    std::mbstate_t state{};
    std::size_t at = 0;
    wchar_t wide = 0;
    while (at < size) {
        const char* from = reinterpret_cast<const char*>(bytes + at);
        const std::size_t length = std::mbrtowc(&wide, from, size - at, &state);
        if (length == static_cast<std::size_t>(-2)) {
            characters.push_back({at, false});
            break;
        }
        if (length == static_cast<std::size_t>(-1) || (length == 0 && bytes[at] == 0)) {
            characters.push_back({at, false});
            state = std::mbstate_t{};
            ++at;
            continue;
        }
        if (length == 0 || length == static_cast<std::size_t>(-3)) {
            // The second character of a pair that one sequence gave: part of
            // the character before.
            state = std::mbstate_t{};
            continue;
        }
        characters.push_back({at, std::iswalnum(static_cast<wint_t>(wide)) != 0 || wide == L'_'});
        at += length;
    }
    WipeMemory(&wide, sizeof wide);
    WipeMemory(&state, sizeof state);
    return characters;
}

// The length of `bytes` without its last character.
std::size_t EraseCharacter(const unsigned char* bytes, std::size_t size) {
    const std::vector<Character> characters = Characters(bytes, size);
    return characters.empty() ? 0 : characters.back().start;
}

// The length of `bytes` without its last word and what follows it, as the
// terminal's own word erase counts them.
std::size_t EraseWord(const unsigned char* bytes, std::size_t size) {
    const std::vector<Character> characters = Characters(bytes, size);
    std::size_t end = characters.size();
    bool seenWord = false;
    while (end > 0) {
        const Character& last = characters[end - 1];
        if (last.word) {
            seenWord = true;
        } else if (seenWord) {
            break;
        }
        --end;
    }
    return end == characters.size() ? size : (end == 0 ? 0 : characters[end].start);
}

} // namespace

bool ReadHiddenLine(const char* prompt, SecureBytes& line, Problem& error) {
    PromptTerminal terminal;
    if (!terminal.Open(error)) {
        return false;
    }
    HiddenInput hidden;
    if (!hidden.Start(terminal, prompt, error)) {
        return false;
    }
    const termios& keys = g_saved;
    const bool extended = (keys.c_lflag & IEXTEN) != 0;
    LineReader reader(line);
    bool literal = false;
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
        if (literal) {
            literal = false;
        } else if (c == '\n' || c == '\r' || IsSpecial(keys, VEOL, c) ||
                   (extended && IsSpecial(keys, VEOL2, c))) {
            break;
        } else if (IsSpecial(keys, VEOF, c)) {
            // As in the terminal's own line editing, only an empty line ends.
            if (!reader.Started()) {
                break;
            }
            continue;
        } else if (IsSpecial(keys, VERASE, c) || IsSpecial(keys, VKILL, c) ||
                   (extended && IsSpecial(keys, VWERASE, c))) {
            reader.Keep(IsSpecial(keys, VERASE, c)  ? EraseCharacter(reader.data(), reader.size())
                        : IsSpecial(keys, VKILL, c) ? 0
                                                    : EraseWord(reader.data(), reader.size()));
            continue;
        } else if (extended && IsSpecial(keys, VLNEXT, c)) {
            literal = true;
            continue;
        }
        // Past the line's capacity the rest of it is read and dropped, so
        // that none of it reaches whatever reads the terminal next.
        reader.Add(c);
    }
    WipeMemory(&c, sizeof c);
    hidden.Stop(true);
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
    PromptTerminal terminal;
    if (!terminal.Open(error)) {
        return false;
    }
    WriteAll(terminal.Output(), prompt, std::strlen(prompt));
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
