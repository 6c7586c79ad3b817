// velmor-protect: makes and checks protected strings from the command line,
// with the same encoder as the window.
//
//   velmor-protect protect [-o FILE]          password from the terminal (asked
//                                             twice, no echo) or stdin
//   velmor-protect unprotect [--reveal] [-q] [FILE]
//                                             protected string from FILE, the
//                                             terminal (one line) or stdin
//
// Exit codes: 0 success, 1 the operation failed, 2 usage error. Text comes in
// and goes out in the character set of the user's locale (UTF-8 on Windows,
// with the console read and written as characters), so a password typed here
// gives the same protected bytes as in the window.

#include "platform/command_line.h"
#include "platform/core_dumps.h"
#include "platform/messages.h"
#include "platform/terminal.h"
#include "platform/translations.h"
#include "tools/arguments.h"
#include "tools/cli_io.h"
#include "tools/protect_command.h"
#include "tools/store_command.h"
#include "tools/unprotect_command.h"

#include "build_config.h"

#include <exception>
#include <new>
#include <string>
#include <vector>

namespace {

int Run(int argc, char** argv) {
    std::vector<std::string> given;
    Problem error;
    if (!CommandLineArguments(argc, argv, given, error)) {
        return UsageError(error.Text());
    }
    std::vector<char*> pointers;
    for (std::string& argument : given) {
        pointers.push_back(&argument[0]);
    }
    pointers.push_back(nullptr);
    argc = static_cast<int>(given.size());
    argv = pointers.data();
    const Arguments arguments = ParseArguments(argc, argv);
    if (!arguments.usageError.empty()) {
        return UsageError(arguments.usageError);
    }
    const Options& options = arguments.options;
    switch (options.command) {
    case Options::Command::kHelp:
        return Output(options.help == Options::Help::kProtect ? Localized(ProtectHelp())
                      : options.help == Options::Help::kUnprotect
                          ? Localized(UnprotectHelp())
                          : Localized(UsageText()) + Localized(HelpEnd()));
    case Options::Command::kVersion:
        return Output(std::string("velmor-protect ") + VELMOR_VERSION + "\n");
    case Options::Command::kStore:
        return RunStoreCommand(argc - options.storeArguments, argv + options.storeArguments);
    case Options::Command::kProtect:
        return Protect(options);
    case Options::Command::kUnprotect:
        return Unprotect(options);
    }
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    DisableCoreDumps();
    PrepareStandardStreams();
    try {
        // Messages in the user's language; the character set and the code
        // page stay those of the locale.
        const wxString language = UseUserLanguage();
        // The libraries' texts too, where the character set can write the
        // language (a message of this program's own with letters of the
        // language tells).
        const char* sample = "the passwords differ; nothing was protected";
        if (Localized(sample) != sample) {
            LibraryTextsInLanguage(language);
        }
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        return Fail(Localized("out of memory"));
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
}
