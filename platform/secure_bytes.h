// A fixed-capacity byte buffer for secrets: never reallocated behind the
// caller's back, wiped before its memory is released.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <utility>

class wxString;

// Overwrites memory in a way the compiler may not optimise away.
void WipeMemory(void* data, std::size_t size);

// Overwrites the characters of a string that held a password, then empties it.
void WipeString(wxString& text);

class SecureBytes {
public:
    SecureBytes() = default;
    explicit SecureBytes(std::size_t capacity)
        : m_data(static_cast<unsigned char*>(std::calloc(capacity + 1, 1))), m_capacity(capacity) {
        if (m_data == nullptr) {
            throw std::bad_alloc();
        }
    }
    SecureBytes(SecureBytes&& other) noexcept
        : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)),
          m_capacity(std::exchange(other.m_capacity, 0)) {}
    SecureBytes& operator=(SecureBytes&& other) noexcept {
        if (this != &other) {
            Release();
            m_data = std::exchange(other.m_data, nullptr);
            m_size = std::exchange(other.m_size, 0);
            m_capacity = std::exchange(other.m_capacity, 0);
        }
        return *this;
    }
    SecureBytes(const SecureBytes&) = delete;
    SecureBytes& operator=(const SecureBytes&) = delete;
    ~SecureBytes() { Release(); }

    unsigned char* data() { return m_data; }
    const unsigned char* data() const { return m_data; }
    std::size_t size() const { return m_size; }
    std::size_t capacity() const { return m_capacity; }

    // Sets the number of bytes in use; the byte after them is kept zero, so
    // the contents can be read as a terminated string.
    void resize(std::size_t size) {
        if (size > m_capacity) {
            throw std::length_error("SecureBytes capacity exceeded");
        }
        m_size = size;
        m_data[size] = 0;
    }

    // No bytes in use (what they held is the caller's to wipe first).
    void clear() noexcept {
        m_size = 0;
        if (m_data != nullptr) {
            m_data[0] = 0;
        }
    }

private:
    void Release() {
        if (m_data != nullptr) {
            WipeMemory(m_data, m_capacity + 1);
            std::free(m_data);
            m_data = nullptr;
        }
        m_size = m_capacity = 0;
    }

    unsigned char* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};
