// The terminal's line editing, done by the program for a line read with the
// terminal's own editing off: the keys the terminal's settings name end the
// line, erase its last character (the whole character in the locale's
// character set), its last word or all of it, or take the next byte as it is.
#pragma once

#include "platform/line_reader.h"

#include <termios.h>

namespace tty {

class LineEditor {
public:
    // Edits the line `reader` gathers with the editing keys of `keys`: the
    // terminal's settings before its editing was turned off. Both must
    // outlive this.
    LineEditor(const termios& keys, LineReader& reader);
    LineEditor(const LineEditor&) = delete;
    LineEditor& operator=(const LineEditor&) = delete;

    // Takes the next byte typed: adds it to the line, or does what its key
    // does. True when it ends the line (the end-of-file key ends only an
    // empty one).
    bool Take(unsigned char c);

private:
    const termios& m_keys;
    LineReader& m_reader;
    const bool m_extended; // the keys of IEXTEN: word erase, literal next, the second line end
    bool m_literal = false;
};

} // namespace tty
