// The command line's standard streams: a failure said on standard error, the
// program's whole output written and closed, and the first line of standard
// input.
#pragma once

#include "platform/problem.h"
#include "platform/secure_bytes.h"

#include <cstddef>
#include <string>

// Writes "velmor-protect: message" on standard error; returns `code`, the
// program's exit status.
int Fail(const std::string& message, int code = 1);
// The same for a problem, put into words here.
int Fail(const Problem& problem, int code = 1);

// Writes the program's whole output and closes standard output: 0, or 1 with
// the failure on standard error.
int Output(const void* data, std::size_t size);
int Output(const std::string& text);

// Fails before anything is read when there is nowhere to put the result.
bool CheckOutput(Problem& error);

// Whether a file named on the command line stands for the standard stream
// (none given, or "-").
bool IsStandardStream(const std::string& file);

// The first line of standard input, without its line end ("\n" or "\r\n");
// a line longer than line.capacity() is an error (the password is too long).
bool ReadFirstLine(SecureBytes& line, Problem& error);
