/*
 * Gathers a line directly in the caller's buffer, with m_used as the count of its bytes until
 * Finish sets the buffer's size to match.
 */
#include "platform/line_reader.h"

LineReader::~LineReader() {
    if (!m_finished) {
        WipeMemory(m_line.data(), m_used);
        m_line.clear();
    }
}

void LineReader::Add(unsigned char c) {
    if (Full()) {
        m_tooLong = true;
        return;
    }
    m_line.data()[m_used++] = c;
}

void LineReader::Keep(std::size_t kept) {
    if (kept < m_used) {
        // Erased bytes are wiped at once, since later input may never overwrite them.
        WipeMemory(m_line.data() + kept, m_used - kept);
        m_used = kept;
    }
}

LineReader::Result LineReader::Finish(bool ok, bool dropReturn) {
    m_finished = true;
    // A failed read outranks a line that is too long.
    const Result result = !ok ? Result::kFailed : m_tooLong ? Result::kTooLong : Result::kRead;
    if (result != Result::kRead) {
        WipeMemory(m_line.data(), m_used);
        m_used = 0;
    } else if (dropReturn && m_used > 0 && m_line.data()[m_used - 1] == '\r') {
        --m_used;
    }
    m_line.resize(m_used);
    return result;
}
