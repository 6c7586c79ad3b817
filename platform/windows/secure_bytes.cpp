/*
 * Zeroes memory with a call the compiler may not optimise away.
 */
#include "platform/secure_bytes.h"

#include <windows.h>

void WipeMemory(void* data, std::size_t size) {
    SecureZeroMemory(data, size);
}
