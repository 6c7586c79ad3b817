// An open file descriptor with one owner, which closes it.
#pragma once

#include <unistd.h>

#include <utility>

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }

    int get() const { return m_fd; }

    // Closes the descriptor now, for a caller to whom a failing close is an
    // error (the last writes to a file can fail only there): close's result,
    // with errno set when it is -1. The descriptor is gone either way.
    int close() { return ::close(std::exchange(m_fd, -1)); }

private:
    int m_fd;
};
