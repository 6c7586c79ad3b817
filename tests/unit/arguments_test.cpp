// The command line's arguments, read in process: what each command line asks
// for, and the usage error for each one that is wrong.

#include "tools/arguments.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

// Runs the argument parser in process on made-up command lines and compares what it returns with
// tables of expected text. A helper turns a list of words into the argc and argv that a main
// function gets, and each test feeds it one case after another. Wrong command lines are judged by
// the exact usage error. Right ones must leave that error empty, and their options are flattened
// into one line of text so that a single string comparison covers them. The store command has its
// own test, since its further words are passed over here and not judged.
Arguments Parse(std::initializer_list<const char*> arguments) {
    std::vector<std::string> words{"velmor-protect"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        // These pointers lead into the strings of words, so words must not grow or change once the
        // first is taken: a reallocation would leave them dangling.
        argv.push_back(word.data());
    }
    // As for a main function, a null pointer follows the last argument. The count passed below is
    // that of words, so it leaves the null out: for "protect -q" it is 3, while argv holds 4
    // pointers.
    argv.push_back(nullptr);
    // Both vectors end with this call, so the result must not point into them: the tests read it
    // afterwards.
    return ParseArguments(static_cast<int>(words.size()), argv.data());
}

// The arguments as a message shows them: each in brackets.
std::string Shown(std::initializer_list<const char*> arguments) {
    std::string shown;
    for (const char* argument : arguments) {
        // The brackets make an empty argument visible: a lone "" gives " []", while no arguments
        // at all give an empty string.
        shown += std::string(" [") + argument + "]";
    }
    return shown;
}

// Every field of the options, in one line: "protect accept output=[out]".
std::string Described(const Options& options) {
    using Command = Options::Command;
    using Help = Options::Help;
    std::string text;
    switch (options.command) {
    case Command::kHelp:
        // Any value of help other than the two commands' own falls through to "help program".
        text = options.help == Help::kProtect     ? "help protect"
               : options.help == Help::kUnprotect ? "help unprotect"
                                                  : "help program";
        break;
    case Command::kVersion:
        text = "version";
        break;
    case Command::kStore:
        text = "store " + std::to_string(options.storeArguments);
        break;
    case Command::kProtect:
        text = "protect";
        break;
    case Command::kUnprotect:
        text = "unprotect";
        break;
    }
    // A command that is to run must leave help at kProgram. Any other value adds a word that no
    // expected text has, so the comparison fails.
    if (options.command != Command::kHelp && options.help != Help::kProgram) {
        text += " help";
    }
    // From here on the fields are added whatever the command is, so a leftover shows up. "protect
    // -o a -h" is expected as plain "help protect", which holds only if output is empty again by
    // then.
    text += options.acceptChanges ? " accept" : "";
    text += options.output.empty() ? "" : " output=[" + options.output + "]";
    text += options.reveal ? " reveal" : "";
    text += options.quiet ? " quiet" : "";
    text += options.input.empty() ? "" : " input=[" + options.input + "]";
    return text;
}

TEST(ArgumentsTest, EachWrongCommandLineGivesItsUsageError) {
    // The tail of the message for any word that protect cannot place. The cases wrap their first
    // part in std::string because two plain literals or pointers cannot be joined with +.
    const char* const unexpected = "(the password is read from the terminal or standard input; "
                                   "-o names the output file)";
    const struct {
        // The list refers to an array of words that lives as long as cases does; copying the list
        // does not copy the words.
        std::initializer_list<const char*> arguments;
        std::string error;
    } cases[] = {
        {{}, "no command given"},
        {{"bogus"}, "unknown command 'bogus'"},
        {{"-q"}, "unknown option '-q'"},
        {{"--reveal", "unprotect"}, "unknown option '--reveal'"},
        {{""}, "unknown command ''"},
        {{"Protect"}, "unknown command 'Protect'"},
        {{"protect", "s.txt"}, std::string("unexpected argument 's.txt' ") + unexpected},
        {{"protect", "-"}, std::string("unexpected argument '-' ") + unexpected},
        {{"protect", "-q"}, "unknown option '-q'"},
        {{"protect", "--reveal"}, "unknown option '--reveal'"},
        {{"protect", "--accept-changed-characters", "--accept-changed-characters"},
         "option '--accept-changed-characters' given twice"},
        {{"protect", "-o"}, "option '-o' needs a file name"},
        {{"protect", "--output"}, "option '--output' needs a file name"},
        {{"protect", "--output="}, "option '--output' needs a file name"},
        {{"protect", "-o", "a", "--output", "b"}, "more than one output file given ('a' and 'b')"},
        {{"protect", "-oa", "--output=b"}, "more than one output file given ('a' and 'b')"},
        {{"protect", "--outputs=a"}, "unknown option '--outputs=a'"},
        {{"protect", "-o", "out", "--", "-x"},
         std::string("unexpected argument '-x' ") + unexpected},
        // The first fault is the one told, and a help after it is not reached.
        {{"protect", "-x", "--help"}, "unknown option '-x'"},
        {{"unprotect", "--reveal", "--reveal"}, "option '--reveal' given twice"},
        {{"unprotect", "-q", "--quiet"}, "option '--quiet' given twice"},
        {{"unprotect", "--accept-changed-characters"},
         "unknown option '--accept-changed-characters'"},
        {{"unprotect", "-o", "out"}, "unknown option '-o'"},
        {{"unprotect", "--output=out"}, "unknown option '--output=out'"},
        {{"unprotect", "a.txt", "b.txt"}, "more than one file given ('a.txt' and 'b.txt')"},
        {{"unprotect", "a.txt", "-"}, "more than one file given ('a.txt' and '-')"},
        {{"unprotect", "--", "a.txt", "--"}, "more than one file given ('a.txt' and '--')"},
        {{"unprotect", ""}, "the file name is empty"},
        {{"unprotect", "--", ""}, "the file name is empty"},
        // A value is put into the message as it was given, never read as a format.
        {{"bogus %s %n"}, "unknown command 'bogus %s %n'"},
        {{"unprotect", "--%2$s"}, "unknown option '--%2$s'"},
        // A control character is shown as an escape, so that the message stays
        // one line and sends a terminal no command.
        {{"b\rogus"}, "unknown command 'b\\rogus'"},
        {{"protect", "--x\x1b[2J"}, "unknown option '--x\\x1b[2J'"},
        {{"protect", "s\tt"}, std::string("unexpected argument 's\\tt' ") + unexpected},
        {{"protect", "-o", "a", "-ob\nc"}, "more than one output file given ('a' and 'b\\nc')"},
        {{"unprotect", "a\x7f", "b\nvelmor-protect: ok"},
         "more than one file given ('a\\x7f' and 'b\\nvelmor-protect: ok')"},
    };
    for (const auto& c : cases) {
        // A failed EXPECT_EQ lets the loop go on, so one run reports all wrong cases, each with
        // its command line.
        EXPECT_EQ(Parse(c.arguments).usageError, c.error) << Shown(c.arguments);
    }
}

TEST(ArgumentsTest, EachRightCommandLineGivesWhatItAsksFor) {
    const struct {
        std::initializer_list<const char*> arguments;
        // The text Described() gives, in its fixed order of fields and not in the order typed.
        std::string options;
    } cases[] = {
        {{"--help"}, "help program"},
        {{"-h"}, "help program"},
        {{"help"}, "help program"},
        {{"--help", "bogus"}, "help program"},
        {{"--version"}, "version"},
        {{"-V"}, "version"},
        {{"protect"}, "protect"},
        {{"protect", "--help"}, "help protect"},
        {{"protect", "-o", "a", "-h"}, "help protect"},
        {{"protect", "--accept-changed-characters", "-o", "out"}, "protect accept output=[out]"},
        {{"protect", "-oout"}, "protect output=[out]"},
        {{"protect", "--output=out"}, "protect output=[out]"},
        {{"protect", "--output=-o"}, "protect output=[-o]"},
        {{"protect", "--output", "-"}, "protect output=[-]"},
        {{"protect", "-o", "--help"}, "protect output=[--help]"},
        {{"protect", "--"}, "protect"},
        {{"unprotect"}, "unprotect"},
        {{"unprotect", "-q", "--help"}, "help unprotect"},
        {{"unprotect", "--reveal", "-q", "f"}, "unprotect reveal quiet input=[f]"},
        {{"unprotect", "--quiet", "-"}, "unprotect quiet input=[-]"},
        {{"unprotect", "--", "--help"}, "unprotect input=[--help]"},
        {{"unprotect", "--", "-q"}, "unprotect input=[-q]"},
        {{"unprotect", "a b"}, "unprotect input=[a b]"},
    };
    for (const auto& c : cases) {
        const Arguments parsed = Parse(c.arguments);
        EXPECT_EQ(parsed.usageError, "") << Shown(c.arguments);
        EXPECT_EQ(Described(parsed.options), c.options) << Shown(c.arguments);
    }
}

TEST(ArgumentsTest, TheStoreCommandReadsItsOwnArguments) {
    // The first list spells out its type, from which the compiler deduces that of the two bare
    // ones after it.
    for (const auto& arguments : {std::initializer_list<const char*>{"store"},
                                  {"store", "--bogus", "x"},
                                  {"store", "--help"}}) {
        const Arguments parsed = Parse(arguments);
        EXPECT_EQ(parsed.usageError, "") << Shown(arguments);
        // The 2 is the place in argv just after "store", which follows the program's name at 0.
        // With "store" alone that place holds the closing null pointer.
        EXPECT_EQ(Described(parsed.options), "store 2") << Shown(arguments);
    }
}

} // namespace
