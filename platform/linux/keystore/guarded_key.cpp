/*
 * Keys are allocated by New, filled while still writable, then locked by Seal; CopyOf does all
 * three.
 */
#include "platform/linux/keystore/guarded_key.h"

#include "platform/linux/keystore/key_file.h"

#include <sodium.h>

#include <cstring>

namespace guardedkey {

std::shared_ptr<unsigned char> New() {
    auto* key = static_cast<unsigned char*>(sodium_malloc(keyfile::kKeySize));
    if (key == nullptr) {
        return nullptr;
    }
    // sodium_free makes the pages writable itself before wiping, so a sealed key needs no
    // unsealing.
    return std::shared_ptr<unsigned char>(key, [](unsigned char* p) { sodium_free(p); });
}

std::shared_ptr<const unsigned char> CopyOf(const unsigned char* bytes) {
    std::shared_ptr<unsigned char> key = New();
    if (key) {
        std::memcpy(key.get(), bytes, keyfile::kKeySize);
        Seal(key);
    }
    return key;
}

void Seal(const std::shared_ptr<unsigned char>& key) {
    // Works only on a pointer from sodium_malloc, so `key` must come from New.
    sodium_mprotect_readonly(key.get());
}

} // namespace guardedkey
