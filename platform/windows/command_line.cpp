// The arguments from the UTF-16 command line, as CommandLineToArgvW splits
// it (the C runtime's own rules for quotes and backslashes).

#include "platform/command_line.h"

#include "platform/messages.h"
#include "platform/windows/wide_text.h"

#include <cwchar>

#include <windows.h>

// After windows.h, which it needs.
#include <shellapi.h>

bool CommandLineArguments(int, char**, std::vector<std::string>& arguments, Problem& error) {
    arguments.clear();
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        // TRANSLATORS: %s is the system's reason.
        error = Problem::Other(Localized("cannot read the command line: %s"),
                               {SystemErrorText(GetLastError())});
        return false;
    }
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
        std::string argument;
        ok = Utf8FromWide(wide[i], std::wcslen(wide[i]), argument);
        if (ok) {
            arguments.push_back(argument);
        } else {
            // TRANSLATORS: %s is the argument's place on the command line,
            // counted from 1 after the program's name.
            error = Problem::Other(Localized("argument %s is not valid Unicode text"),
                                   {std::to_string(i)});
        }
    }
    LocalFree(wide);
    return ok;
}
