/*
 * Copies argv unchanged, program name included, and has no failing case.
 */
#include "platform/command_line.h"

bool CommandLineArguments(int argc, char** argv, std::vector<std::string>& arguments, Problem&) {
    arguments.assign(argv, argv + argc);
    return true;
}
