// What failed, carried as data from where it is found to where it is shown:
// what kind of failure it is, the files it concerns, the system's error
// number, the rule a file breaks and the command that fixes it. It is put
// into words only at the edge, by the program that shows it: the command line
// writes Text() to standard error, the window writes the reason first with
// each file by its name (Text(style)) and the files' paths after it (Paths()).
//
// The words themselves are the messages' (Localized, in the messages'
// character set): the sentence a problem is said in is chosen where it is
// found, with "%s" where each value goes.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

// `path` as one word for a POSIX shell: in single quotes, each single quote
// written as '\''. A control character (a line end, an escape) is written
// outside the quotes as $'\ooo', which the shells people type in read as that
// byte, so the command stays on one line and nothing in it reaches a
// terminal as a control.
std::string ShellQuoted(const std::string& path);

// `path` as a message shows it: as it is, except that a control character is
// written as an escape ("\n", "\x1b"), so that a file's name can neither
// start a line of its own in the message nor send a terminal a command.
std::string VisiblePath(const std::string& path);

class Problem {
public:
    enum class Kind {
        kNone,   // nothing failed
        kSystem, // a call failed: code() is its error number (errno; Windows' on Windows)
        kRule,   // a file or directory is there and breaks a rule; fix() may mend it
        kAbsent, // what was looked for is not there
        kOther,  // anything else (a service's refusal, a format's fault)
    };

    // A value put into a sentence: a path is shown as the window shows paths.
    struct Value {
        Value(std::string text) : text(std::move(text)) {}
        Value(const char* text) : text(text) {}
        static Value Path(std::string path) {
            Value value(std::move(path));
            value.path = true;
            return value;
        }
        std::string text;
        bool path = false;
    };

    // A command that mends a file's permissions ("chmod 700" and the file).
    struct Fix {
        std::string command;
        std::string path;
    };

    // How paths are written: in the sentence, and in a fix (where the shell
    // reads them).
    struct Style {
        std::function<std::string(const std::string&)> inSentence;
        std::function<std::string(const std::string&)> inFix;
    };

    Problem() = default;

    // A call on `path` failed with `code`: `format` words it, its first "%s"
    // the path and its second the system's reason for the code (`reason`, or
    // the text of the errno `code` when none is given).
    static Problem Call(std::string format, std::string path, int code, std::string reason = {});

    // A call that concerns no file failed with `code`: `format`'s one "%s" is
    // the system's reason for it.
    static Problem Call(std::string format, int code);

    // A call that concerns no file failed with `code`: the system's reason
    // (`reason`, or the text of the errno `code`).
    static Problem System(int code, std::string reason = {});

    // `path` is there and breaks `rule` (a clause whose subject is the path):
    // "<path> <rule>; it is left as it is", and the command that fixes it.
    static Problem Rule(std::string path, std::string rule, Fix fix = {});

    // Any other problem, of `kind`: `format` with its "%s" filled by `values`.
    static Problem Said(Kind kind, std::string format, std::initializer_list<Value> values);

    // The same, of kind kOther and kAbsent.
    static Problem Other(std::string format, std::initializer_list<Value> values) {
        return Said(Kind::kOther, std::move(format), values);
    }
    static Problem Absent(std::string format, std::initializer_list<Value> values) {
        return Said(Kind::kAbsent, std::move(format), values);
    }

    // A problem already in words (a library's message, a service's reason),
    // of kind kOther; no problem (ok) when `text` is empty, as such reasons
    // say "nothing is wrong".
    static Problem Words(std::string text);

    // This problem as the reason in a larger sentence: `format` has one "%s"
    // for it. A fix stays at the end of the whole.
    Problem Within(std::string format) const;

    bool ok() const { return m_kind == Kind::kNone; }
    Kind kind() const { return m_kind; }
    int code() const { return m_code; }
    const Fix& fix() const { return m_fix; }

    // The whole message, every path in full.
    std::string Text() const;
    // The whole message with paths written as `style` says.
    std::string Text(const Style& style) const;
    // Every path the message names, in the order it names them, each once.
    std::vector<std::string> Paths() const;

private:
    struct Sentence {
        std::string format;
        std::vector<Value> values;
    };

    Kind m_kind = Kind::kNone;
    int m_code = 0;
    Fix m_fix;
    // The innermost sentence first; each after it holds the one before in
    // its first "%s" that has no value.
    std::vector<Sentence> m_sentences;
};

// A path as a value of a problem's sentence.
inline Problem::Value AsPath(std::string path) {
    return Problem::Value::Path(std::move(path));
}
