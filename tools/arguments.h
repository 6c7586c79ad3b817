// The command line's arguments, read into what the program is to do.
#pragma once

#include <string>

struct Options {
    enum class Command { kHelp, kVersion, kStore, kProtect, kUnprotect };
    // Which help text kHelp shows.
    enum class Help { kProgram, kProtect, kUnprotect };

    Command command = Command::kHelp;
    Help help = Help::kProgram;
    // For kStore: the index in argv of the store command's first argument,
    // which the store command reads itself.
    int storeArguments = 0;
    // protect's options.
    bool acceptChanges = false;
    // The file given after -o; empty or "-" for standard output.
    std::string output;
    // unprotect's options.
    bool reveal = false;
    bool quiet = false;
    // The file to read; empty or "-" for standard input.
    std::string input;
};

struct Arguments {
    Options options;
    // What is wrong with the command line, or empty.
    std::string usageError;
};

Arguments ParseArguments(int argc, char** argv);

// The program's usage, in English (for Localized).
const char* UsageText();
// What --help says after the usage: an example and where the manual is.
const char* HelpEnd();

// A usage error: what was wrong, then the usage, on standard error; returns
// the exit status 2.
int UsageError(const std::string& what);
