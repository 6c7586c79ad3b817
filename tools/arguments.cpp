/*
 * Turns the command line into an Arguments value that holds either the chosen command with its
 * options, a request for help, or a usage error. ParseArguments takes the command from the first
 * argument and then walks the rest, handing options to ParseOption, which sets plain flags through
 * Once. The first mistake ends the walk, and its text is left in the result rather than printed.
 * UsageError is what writes such a text out, with the usage after it.
 */
#include "tools/arguments.h"

#include "platform/messages.h"
#include "platform/problem.h"
#include "platform/terminal.h"

#include <wx/intl.h>

namespace {

// wxTRANSLATE only marks the text for the catalogs; the array stays English until Localized looks
// it up at run time.
const char kUsage[] =
    wxTRANSLATE("usage: velmor-protect protect [--accept-changed-characters] [-o FILE]\n"
                "       velmor-protect unprotect [--reveal] [-q] [FILE]\n"
                "       velmor-protect store [--bind-to-login | --unbind-from-login |\n"
                "                            --start-over]\n"
                "\n"
                "protect    reads a password (from the terminal without echo, twice, or from\n"
                "           standard input) and prints its protected string, or writes it to\n"
                "           FILE with -o; a password with characters the code page cannot hold\n"
                "           is refused unless --accept-changed-characters is given\n"
                "unprotect  reads a protected string from FILE (or, without one or with -,\n"
                "           from standard input) and says whether it opens for this user;\n"
                "           --reveal prints the password itself, -q says nothing on success\n"
                "store      shows the key store; --bind-to-login and --unbind-from-login\n"
                "           convert it; --start-over sets aside a store whose login keyring\n"
                "           lost its key (see velmor-protect store --help)\n");

const char kHelpEnd[] =
    wxTRANSLATE("\n"
                "Example (asks for the password twice and writes its protected string to the\n"
                "file):\n"
                "  velmor-protect protect -o profile.con\n"
                "\n"
                "See velmor-protect(1) for the whole manual.\n");

// Sets `flag`, or says it was given before.
bool Once(bool& flag, const std::string& argument, std::string& error) {
    // Two spellings of one option share a flag, so "-q --quiet" fails at the second, naming
    // '--quiet'.
    if (flag) {
        error = Fill(Localized("option '%s' given twice"), {argument});
        return false;
    }
    flag = true;
    return true;
}

// Reads one option of the command at argv[i] (moving i past
// its value), or says what is wrong with it.
bool ParseOption(int argc, char** argv, int& i, Options& options, std::string& error) {
    // Copied before i can move, so that messages name the option and not its value.
    const std::string argument = argv[i];
    // An option of the other command falls through to the end: "unprotect -o x" is an unknown
    // option.
    if (options.command == Options::Command::kUnprotect) {
        if (argument == "--reveal") {
            return Once(options.reveal, argument, error);
        }
        if (argument == "-q" || argument == "--quiet") {
            return Once(options.quiet, argument, error);
        }
    } else if (argument == "--accept-changed-characters") {
        return Once(options.acceptChanges, argument, error);
    } else if (argument == "-o" || argument == "--output" || argument.rfind("--output=", 0) == 0 ||
               (argument.rfind("-o", 0) == 0 && argument.rfind("--", 0) != 0)) {
        // Four spellings arrive here: "-o FILE", "-oFILE", "--output FILE" and "--output=FILE".
        std::string file;
        std::string name = argument;
        if (argument == "-o" || argument == "--output") {
            if (i + 1 >= argc) {
                error = Fill(Localized("option '%s' needs a file name"), {argument});
                return false;
            }
            // The next argument is the value whatever it looks like: "-o --help" names a file
            // "--help". Moving i keeps the caller from reading it again.
            file = argv[++i];
        } else if (argument.rfind("--", 0) == 0) {
            name = "--output";
            // The extra one skips the "=": "--output=a.con" is cut at 9, which leaves "a.con".
            file = argument.substr(name.size() + 1);
        } else {
            name = "-o";
            file = argument.substr(2);
        }
        // An empty name must not be stored, since an empty options.output is what tells the check
        // below that no file was given yet.
        if (file.empty()) {
            error = Fill(Localized("option '%s' needs a file name"), {name});
            return false;
        }
        if (!options.output.empty()) {
            error = Fill(Localized("more than one output file given ('%s' and '%s')"),
                         {VisiblePath(options.output), VisiblePath(file)});
            return false;
        }
        options.output = file;
        return true;
    }
    error = Fill(Localized("unknown option '%s'"), {VisiblePath(argument)});
    return false;
}

} // namespace

Arguments ParseArguments(int argc, char** argv) {
    Arguments parsed;
    Options& options = parsed.options;
    std::string& error = parsed.usageError;
    if (argc < 2) {
        error = Localized("no command given");
        return parsed;
    }
    const std::string command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        // Help returns the options untouched and no error; a missing command differs from it only
        // by usageError.
        return parsed;
    }
    if (command == "--version" || command == "-V") {
        options.command = Options::Command::kVersion;
        return parsed;
    }
    if (command == "store") {
        options.command = Options::Command::kStore;
        // The index in argv of the first argument after "store"; those arguments are not looked at
        // here.
        options.storeArguments = 2;
        return parsed;
    }
    if (command != "protect" && command != "unprotect") {
        error = Fill(command.rfind('-', 0) == 0 ? Localized("unknown option '%s'")
                                                : Localized("unknown command '%s'"),
                     {VisiblePath(command)});
        return parsed;
    }
    const bool protect = command == "protect";
    options.command = protect ? Options::Command::kProtect : Options::Command::kUnprotect;
    bool optionsEnd = false;
    bool inputGiven = false;
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        // Only the first "--" ends the options; in "unprotect -- --" the second is the file.
        if (!optionsEnd && argument == "--") {
            optionsEnd = true;
            continue;
        }
        if (!optionsEnd && (argument == "--help" || argument == "-h")) {
            const Options::Help help =
                protect ? Options::Help::kProtect : Options::Help::kUnprotect;
            // Options read so far are dropped, but an earlier mistake has already returned:
            // "protect --bad --help" reports '--bad'.
            options = Options();
            options.help = help;
            return parsed;
        }
        // A lone "-" is too short to be an option and counts as a file argument.
        if (!optionsEnd && argument.size() > 1 && argument[0] == '-') {
            if (!ParseOption(argc, argv, i, options, error)) {
                return parsed;
            }
        } else if (protect) {
            error = Fill(Localized("unexpected argument '%s' (the password is read from the "
                                   "terminal or standard input; -o names the output file)"),
                         {VisiblePath(argument)});
            return parsed;
        } else if (inputGiven) {
            error = Fill(Localized("more than one file given ('%s' and '%s')"),
                         {VisiblePath(options.input), VisiblePath(argument)});
            return parsed;
        } else {
            options.input = argument;
            inputGiven = true;
        }
    }
    // inputGiven tells an empty argument from none at all: unprotect "" is an error, plain
    // unprotect is not.
    if (inputGiven && options.input.empty()) {
        error = Localized("the file name is empty");
    }
    return parsed;
}

// The untranslated text; a caller that shows it must pass it through Localized itself.
const char* UsageText() {
    return kUsage;
}

const char* HelpEnd() {
    return kHelpEnd;
}

// A usage error: what was wrong, then the usage, on standard error.
int UsageError(const std::string& what) {
    // `what` is written as it comes, so it must be localized already; the usage brings its own
    // line end.
    WriteStandardError("velmor-protect: " + what + "\n" + Localized(kUsage));
    return 2;
}
