// Environment variables changed for one test and put back afterwards: each
// variable is remembered the first time it is changed (its value, or that it
// was not set) and restored, in reverse order, by Restore() or at the end of
// the object's life, so that what one test sets never reaches the next.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ~ScopedEnvironment() { Restore(); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    // Sets `name` to `value`; a null `value` removes the variable.
    void Set(const char* name, const char* value) {
        Remember(name);
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    void Set(const char* name, const std::string& value) { Set(name, value.c_str()); }
    void Unset(const char* name) { Set(name, nullptr); }

    // Puts back every variable changed so far, as it was before the first change.
    void Restore() {
        for (auto saved = m_saved.rbegin(); saved != m_saved.rend(); ++saved) {
            if (saved->value) {
                setenv(saved->name.c_str(), saved->value->c_str(), 1);
            } else {
                unsetenv(saved->name.c_str());
            }
        }
        m_saved.clear();
    }

private:
    struct Saved {
        std::string name;
        std::optional<std::string> value;
    };

    void Remember(const char* name) {
        for (const Saved& saved : m_saved) {
            if (saved.name == name) {
                return;
            }
        }
        const char* value = std::getenv(name);
        m_saved.push_back(
            {name, value != nullptr ? std::optional<std::string>(value) : std::nullopt});
    }

    std::vector<Saved> m_saved;
};
