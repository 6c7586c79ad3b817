// The standard streams and the terminal, for a command-line program that
// handles a password: text in the user's character set, a line typed without
// echo, and every read and write failure reported rather than taken for an
// empty input or a done output.
//
// Elsewhere than Windows the character set is the one the user's locale
// (LC_ALL, LC_CTYPE, LANG) names, as a terminal or a file in that locale
// holds it. On Windows the text is UTF-8: a file or pipe gets and gives its
// bytes, and a console is read and written as the characters they stand for
// (ReadConsoleW, WriteConsoleW), its code pages left as they are.
#pragma once

#include "platform/problem.h"

#include "platform/secure_bytes.h"

#include <cstddef>
#include <string>

#include <wx/string.h>

// Call first: takes the character set from the user's locale; keeps standard input, output and
// error from being taken over by files the program opens when the caller started it with one of
// them closed (a closed one still fails on use, as closed); and makes a write to a closed pipe an
// error that the write reports instead of a signal that ends the program.
void PrepareStandardStreams();

// Whether the command asks at the terminal for its input rather than reading
// standard input: standard input is a character device (a terminal, /dev/null,
// or closed), not a pipe, a file or a socket that carries the input.
bool InputIsAsked();

// Reads at most `size` bytes of standard input into `buffer`; `got` is 0 at
// its end. On failure `error` says so ("cannot read standard input: Is a
// directory").
bool ReadStandardInput(unsigned char* buffer, std::size_t size, std::size_t& got, Problem& error);

// Writes all `size` bytes to standard output, unbuffered. A write of no bytes
// only checks that standard output is open. On failure `error` says so
// ("cannot write to standard output: No space left on device").
bool WriteStandardOutput(const void* data, std::size_t size, Problem& error);

// Closes standard output, which reports what a file system kept back until
// then. Call once, after the last write.
bool FinishStandardOutput(Problem& error);

// Writes a message (in the messages' character set) whole to standard error.
// A failure is not reported: there is nowhere left to report it.
void WriteStandardError(const std::string& text);

// The terminal a prompt talks to is the controlling one (/dev/tty) when the
// program has one, so that a prompt is seen whatever standard error is, else
// the terminal on standard input; on Windows it is the console. With neither,
// the functions below fail and say so.
//
// Reads one line from the terminal without showing it: writes `prompt` there
// once the echo is off, reads up to the end of the line and puts its bytes
// before the first CR or LF into `line`, which is empty when the input ends
// before anything was typed. The line is never cut: one longer than
// line.capacity() is an error. Erasing a character takes back the whole
// character in the locale's character set. The terminal's settings come back
// on every way out, signals that end or stop the program included (after a
// stop the echo goes off again and the prompt is shown again).
bool ReadHiddenLine(const char* prompt, SecureBytes& line, Problem& error);

// Reads one line from the terminal as it is typed, with the terminal's own
// echo and line editing: writes `prompt` there and puts the bytes up to the
// line end (without it) into `line`, empty when the input ends first. A line
// longer than `limit` bytes is an error.
bool ReadTypedLine(const char* prompt, std::string& line, std::size_t limit, Problem& error);

// The name of the character set, for messages: "UTF-8", "CP1251", or the C
// library's name for ASCII with a word on why (an unavailable locale, say).
std::string TextCharacterSet();

// Decodes bytes of text in that character set. On failure `text` is left
// alone and `error` names the byte offset (counted from 1) where the text
// stops being valid, never the text itself. What the conversion held is wiped.
bool DecodeText(const unsigned char* bytes, std::size_t size, wxString& text, Problem& error);

// Encodes text in that character set, with one zero byte after it that
// size() does not count. On failure `error` names the position (counted from
// 1) of the first character the character set has no form for.
bool EncodeText(const wxString& text, SecureBytes& bytes, Problem& error);
