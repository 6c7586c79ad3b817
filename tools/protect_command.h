// velmor-protect protect: reads a password and writes its protected string.
#pragma once

#include "tools/arguments.h"

// Runs the command; returns the exit code.
int Protect(const Options& options);

// The command's help, in English (for Localized).
const char* ProtectHelp();
