#include "platform/problem.h"

#include "platform/messages.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

bool IsControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
}

} // namespace

std::string ShellQuoted(const std::string& path) {
    std::string quoted = "'";
    bool open = true;
    std::size_t openedAt = quoted.size(); // where the open quote's text starts
    for (const char c : path) {
        if (IsControl(c)) {
            if (open) {
                // A quote opened with nothing in it yet is dropped.
                if (quoted.size() == openedAt) {
                    quoted.pop_back();
                } else {
                    quoted += '\'';
                }
                open = false;
            }
            char octal[8];
            std::snprintf(octal, sizeof octal, "$'\\%03o'", static_cast<unsigned char>(c));
            quoted += octal;
            continue;
        }
        if (!open) {
            quoted += '\'';
            open = true;
            openedAt = quoted.size();
        }
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return open ? quoted + "'" : quoted;
}

std::string VisiblePath(const std::string& path) {
    std::string shown;
    for (const char c : path) {
        if (!IsControl(c)) {
            shown += c;
        } else if (c == '\n') {
            shown += "\\n";
        } else if (c == '\t') {
            shown += "\\t";
        } else if (c == '\r') {
            shown += "\\r";
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
            shown += hex;
        }
    }
    return shown;
}

Problem Problem::Call(std::string format, std::string path, int code, std::string reason) {
    Problem problem;
    problem.m_kind = Kind::kSystem;
    problem.m_code = code;
    if (reason.empty()) {
        reason = ErrorText(code);
    }
    problem.m_sentences.push_back(
        {std::move(format), {Value::Path(std::move(path)), Value(std::move(reason))}});
    return problem;
}

Problem Problem::Call(std::string format, int code) {
    Problem problem;
    problem.m_kind = Kind::kSystem;
    problem.m_code = code;
    problem.m_sentences.push_back({std::move(format), {Value(ErrorText(code))}});
    return problem;
}

Problem Problem::System(int code, std::string reason) {
    Problem problem;
    problem.m_kind = Kind::kSystem;
    problem.m_code = code;
    problem.m_sentences.push_back({"%s", {Value(reason.empty() ? ErrorText(code) : reason)}});
    return problem;
}

Problem Problem::Rule(std::string path, std::string rule, Fix fix) {
    Problem problem;
    problem.m_kind = Kind::kRule;
    problem.m_fix = std::move(fix);
    problem.m_sentences.push_back(
        // TRANSLATORS: the first %s is the path of a file or directory, the second
        // what is wrong with it, worded to follow the path as its subject ("is not
        // a regular file", "is open to group or others (mode 0755); it must be
        // 0700"). The program leaves the file as it found it.
        {Localized("%s %s; it is left as it is"), {Value::Path(std::move(path)), std::move(rule)}});
    return problem;
}

Problem Problem::Said(Kind kind, std::string format, std::initializer_list<Value> values) {
    Problem problem;
    problem.m_kind = kind;
    problem.m_sentences.push_back({std::move(format), std::vector<Value>(values)});
    return problem;
}

Problem Problem::Words(std::string text) {
    if (text.empty()) {
        return {};
    }
    return Said(Kind::kOther, "%s", {Value(std::move(text))});
}

Problem Problem::Within(std::string format) const {
    Problem outer = *this;
    if (outer.ok()) {
        outer.m_kind = Kind::kOther;
    }
    outer.m_sentences.push_back({std::move(format), {}});
    return outer;
}

std::string Problem::Text() const {
    return Text({VisiblePath, ShellQuoted});
}

std::string Problem::Text(const Style& style) const {
    std::string text;
    for (const Sentence& sentence : m_sentences) {
        std::vector<std::string> values;
        if (sentence.values.empty()) {
            values.push_back(text); // an outer sentence: the inner one is its reason
        }
        for (const Value& value : sentence.values) {
            values.push_back(value.path ? style.inSentence(value.text) : value.text);
        }
        text = Fill(sentence.format, std::move(values));
    }
    if (!m_fix.command.empty()) {
        // TRANSLATORS: ends a message about a file or directory that others may
        // use; %s is a shell command (chmod 700 '/path') that is not translated.
        text += Fill(Localized(" (fix: %s)"), {m_fix.command + " " + style.inFix(m_fix.path)});
    }
    return text;
}

std::vector<std::string> Problem::Paths() const {
    std::vector<std::string> paths;
    for (const Sentence& sentence : m_sentences) {
        for (const Value& value : sentence.values) {
            if (value.path && std::find(paths.begin(), paths.end(), value.text) == paths.end()) {
                paths.push_back(value.text);
            }
        }
    }
    return paths;
}
