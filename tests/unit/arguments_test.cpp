// The command line's arguments, read in process: what each command line asks
// for, and the usage error for each one that is wrong.

#include "tools/arguments.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

Arguments Parse(std::initializer_list<const char*> arguments) {
    std::vector<std::string> words{"velmor-protect"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    return ParseArguments(static_cast<int>(words.size()), argv.data());
}

TEST(ArgumentsTest, EachWrongCommandLineGivesItsUsageError) {
    const char* const unexpected = "(the password is read from the terminal or standard input; "
                                   "-o names the output file)";
    const struct {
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
    };
    for (const auto& c : cases) {
        std::string line;
        for (const char* argument : c.arguments) {
            line += std::string(" [") + argument + "]";
        }
        EXPECT_EQ(Parse(c.arguments).usageError, c.error) << line;
    }
}

TEST(ArgumentsTest, EachRightCommandLineGivesWhatItAsksFor) {
    using Command = Options::Command;
    using Help = Options::Help;
    const struct {
        std::initializer_list<const char*> arguments;
        Command command;
        Help help;
        bool acceptChanges;
        std::string output;
        bool reveal;
        bool quiet;
        std::string input;
    } cases[] = {
        {{"--help"}, Command::kHelp, Help::kProgram, false, "", false, false, ""},
        {{"-h"}, Command::kHelp, Help::kProgram, false, "", false, false, ""},
        {{"help"}, Command::kHelp, Help::kProgram, false, "", false, false, ""},
        {{"--help", "bogus"}, Command::kHelp, Help::kProgram, false, "", false, false, ""},
        {{"--version"}, Command::kVersion, Help::kProgram, false, "", false, false, ""},
        {{"-V"}, Command::kVersion, Help::kProgram, false, "", false, false, ""},
        {{"protect"}, Command::kProtect, Help::kProgram, false, "", false, false, ""},
        {{"protect", "--help"}, Command::kHelp, Help::kProtect, false, "", false, false, ""},
        {{"protect", "-o", "a", "-h"}, Command::kHelp, Help::kProtect, false, "", false, false, ""},
        {{"protect", "--accept-changed-characters", "-o", "out"},
         Command::kProtect,
         Help::kProgram,
         true,
         "out",
         false,
         false,
         ""},
        {{"protect", "-oout"}, Command::kProtect, Help::kProgram, false, "out", false, false, ""},
        {{"protect", "--output=out"},
         Command::kProtect,
         Help::kProgram,
         false,
         "out",
         false,
         false,
         ""},
        {{"protect", "--output", "-"},
         Command::kProtect,
         Help::kProgram,
         false,
         "-",
         false,
         false,
         ""},
        {{"protect", "-o", "--help"},
         Command::kProtect,
         Help::kProgram,
         false,
         "--help",
         false,
         false,
         ""},
        {{"protect", "--"}, Command::kProtect, Help::kProgram, false, "", false, false, ""},
        {{"unprotect"}, Command::kUnprotect, Help::kProgram, false, "", false, false, ""},
        {{"unprotect", "-q", "--help"},
         Command::kHelp,
         Help::kUnprotect,
         false,
         "",
         false,
         false,
         ""},
        {{"unprotect", "--reveal", "-q", "f"},
         Command::kUnprotect,
         Help::kProgram,
         false,
         "",
         true,
         true,
         "f"},
        {{"unprotect", "--quiet", "-"},
         Command::kUnprotect,
         Help::kProgram,
         false,
         "",
         false,
         true,
         "-"},
        {{"unprotect", "--", "--help"},
         Command::kUnprotect,
         Help::kProgram,
         false,
         "",
         false,
         false,
         "--help"},
        {{"unprotect", "--", "-q"},
         Command::kUnprotect,
         Help::kProgram,
         false,
         "",
         false,
         false,
         "-q"},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const char* argument : c.arguments) {
            line += std::string(" [") + argument + "]";
        }
        const Arguments parsed = Parse(c.arguments);
        ASSERT_EQ(parsed.usageError, "") << line;
        const Options& o = parsed.options;
        EXPECT_EQ(o.command, c.command) << line;
        EXPECT_EQ(o.help, c.help) << line;
        EXPECT_EQ(o.acceptChanges, c.acceptChanges) << line;
        EXPECT_EQ(o.output, c.output) << line;
        EXPECT_EQ(o.reveal, c.reveal) << line;
        EXPECT_EQ(o.quiet, c.quiet) << line;
        EXPECT_EQ(o.input, c.input) << line;
    }
}

TEST(ArgumentsTest, TheStoreCommandReadsItsOwnArguments) {
    for (const auto& arguments : {std::initializer_list<const char*>{"store"},
                                  {"store", "--bogus", "x"},
                                  {"store", "--help"}}) {
        const Arguments parsed = Parse(arguments);
        EXPECT_EQ(parsed.usageError, "");
        EXPECT_EQ(parsed.options.command, Options::Command::kStore);
        EXPECT_EQ(parsed.options.storeArguments, 2);
    }
}

} // namespace
