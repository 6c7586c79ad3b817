#include "tools/store_command.h"

#include "platform/messages.h"
#include "platform/problem.h"
#include "platform/store_admin.h"
#include "platform/terminal.h"
#include "tools/cli_io.h"

#include <wx/intl.h>

#include <string>

namespace {

// The exit codes listed at the end describe what RunStoreCommand returns, so the two have to
// change together.
const char kStoreHelp[] =
    wxTRANSLATE("usage: velmor-protect store [--bind-to-login | --unbind-from-login |\n"
                "                            --start-over]\n"
                "\n"
                "Shows the key store behind protected strings: its kind, its keys (id,\n"
                "creation time, which one new strings use) and where each lives. Exits 1\n"
                "when the login keyring has lost the key of a store bound to it.\n"
                "\n"
                "  --bind-to-login      keep the store's keys only wrapped, under a key kept\n"
                "                       in the login keyring (which your password unlocks)\n"
                "  --unbind-from-login  keep them protected by the files' permissions only\n"
                "  --start-over         when the login keyring has lost the store's key (it\n"
                "                       was reset or replaced): set the store aside, renamed\n"
                "                       beside it and never deleted, so that the next\n"
                "                       protection makes a new one\n"
                "\n"
                "A conversion keeps every protected string opening; it needs the login\n"
                "keyring to be there and unlocked, and either completes or leaves the store\n"
                "as it was.\n"
                "\n"
                "Exit codes: 0 done, 1 failed (nothing changed), 2 usage error, 3 this\n"
                "system keeps the keys itself (Windows).\n");

} // namespace

int RunStoreCommand(int argc, char** argv) {
    enum class Action { kShow, kBind, kUnbind, kStartOver } action = Action::kShow;
    for (int i = 0; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            return Output(Localized(kStoreHelp));
        }
        const Action wanted = argument == "--bind-to-login"       ? Action::kBind
                              : argument == "--unbind-from-login" ? Action::kUnbind
                              : argument == "--start-over"        ? Action::kStartOver
                                                                  : Action::kShow;
        if (wanted == Action::kShow || action != Action::kShow) {
            const std::string what =
                wanted != Action::kShow ? Localized("only one conversion at a time, not also '%s'")
                : argument.rfind('-', 0) == 0 ? Localized("unknown option '%s'")
                                              : Localized("unexpected argument '%s'");
            WriteStandardError("velmor-protect: " + Fill(what, {VisiblePath(argument)}) + "\n" +
                               Localized(kStoreHelp));
            return 2;
        }
        action = wanted;
    }
    std::string report;
    Problem error;
    // A conversion's exit status says whether the store changed, so none is
    // made when its report could not be written.
    if (action != Action::kShow && !CheckOutput(error)) {
        return Fail(error);
    }
    const storeadmin::Outcome outcome =
        action == Action::kBind        ? storeadmin::BindToLogin(report, error)
        : action == Action::kUnbind    ? storeadmin::UnbindFromLogin(report, error)
        : action == Action::kStartOver ? storeadmin::StartOver(report, error)
                                       : storeadmin::Describe(report, error);
    if (outcome != storeadmin::Outcome::kDone) {
        // A report that is true as far as it goes comes first (a store whose
        // keyring lost its key is shown, then why it is of no more use).
        if (!report.empty() && Output(report) != 0) {
            return 1;
        }
        return Fail(error.Text(), outcome == storeadmin::Outcome::kNotAvailable ? 3 : 1);
    }
    return Output(report);
}
