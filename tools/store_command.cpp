#include "tools/store_command.h"

#include "platform/messages.h"
#include "platform/store_admin.h"
#include "platform/terminal.h"

#include <wx/intl.h>

#include <cstdio>
#include <string>

namespace {

const char kStoreHelp[] =
    wxTRANSLATE("usage: velmor-protect store [--bind-to-login | --unbind-from-login]\n"
                "\n"
                "Shows the key store behind protected strings: its kind, its keys (id,\n"
                "creation time, which one new strings use) and where each lives.\n"
                "\n"
                "  --bind-to-login      keep the store's keys only wrapped, under a key kept\n"
                "                       in the login keyring (which your password unlocks)\n"
                "  --unbind-from-login  keep them protected by the files' permissions only\n"
                "\n"
                "A conversion keeps every protected string opening; it needs the login\n"
                "keyring to be there and unlocked, and either completes or leaves the store\n"
                "as it was.\n"
                "\n"
                "Exit codes: 0 done, 1 failed (nothing changed), 2 usage error, 3 this\n"
                "system keeps the keys itself (Windows).\n");

int Fail(const std::string& message, int code = 1) {
    std::fprintf(stderr, "velmor-protect: %s\n", message.c_str());
    return code;
}

int Output(const std::string& text) {
    std::string error;
    if (!WriteStandardOutput(text.data(), text.size(), error) || !FinishStandardOutput(error)) {
        return Fail(error);
    }
    return 0;
}

} // namespace

int RunStoreCommand(int argc, char** argv) {
    enum class Action { kShow, kBind, kUnbind } action = Action::kShow;
    for (int i = 0; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            return Output(Localized(kStoreHelp));
        }
        const Action wanted = argument == "--bind-to-login"       ? Action::kBind
                              : argument == "--unbind-from-login" ? Action::kUnbind
                                                                  : Action::kShow;
        if (wanted == Action::kShow || action != Action::kShow) {
            const std::string what =
                wanted != Action::kShow ? Localized("only one conversion at a time, not also '%s'")
                : argument.rfind('-', 0) == 0 ? Localized("unknown option '%s'")
                                              : Localized("unexpected argument '%s'");
            std::fprintf(stderr, "velmor-protect: %s\n%s", Fill(what, {argument}).c_str(),
                         Localized(kStoreHelp).c_str());
            return 2;
        }
        action = wanted;
    }
    std::string report;
    std::string error;
    const storeadmin::Outcome outcome =
        action == Action::kBind     ? storeadmin::BindToLogin(report, error)
        : action == Action::kUnbind ? storeadmin::UnbindFromLogin(report, error)
                                    : storeadmin::Describe(report, error);
    if (outcome == storeadmin::Outcome::kUnusable) {
        // The report is printed whole; the status tells a script that not
        // every key can be used.
        return Output(report) != 0 ? 1
                                   : Fail(Localized("some keys of the key store cannot be used "
                                                    "(see \"unusable\" above)"));
    }
    if (outcome != storeadmin::Outcome::kDone) {
        return Fail(error, outcome == storeadmin::Outcome::kNotAvailable ? 3 : 1);
    }
    return Output(report);
}
