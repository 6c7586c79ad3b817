/*
 * Zeroes memory through libsodium, since optimizers may drop a plain memset before release.
 */
#include "platform/secure_bytes.h"

#include <sodium.h>

void WipeMemory(void* data, std::size_t size) {
    sodium_memzero(data, size);
}
