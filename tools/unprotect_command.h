// velmor-protect unprotect: reads a protected string and says whether it
// opens for this user, or shows the password.
#pragma once

#include "tools/arguments.h"

// Runs the command; returns the exit code.
int Unprotect(const Options& options);

// The command's help, in English (for Localized).
const char* UnprotectHelp();
