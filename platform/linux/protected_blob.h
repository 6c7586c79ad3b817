// The stand-in's blob format, version 1 (integers little-endian):
//
//   offset  size  field
//        0     4  magic "VMPB"
//        4     2  format version (1)
//        6     2  flags (0)
//        8    16  id of the master key
//       24    16  salt of this blob
//       40    24  nonce of this blob
//       64     n  XChaCha20-Poly1305 ciphertext of:
//                   u32 length of the description, the description (UTF-8), the data
//     64+n    16  authentication tag
//
// The first 64 bytes are authenticated as associated data. The blob's key is
// BLAKE2b keyed with the master key, salted with the blob's salt, over the
// optional entropy; the entropy is never stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/linux/keystore/key_store.h"

namespace blob {

constexpr std::size_t kMagicOffset = 0;
constexpr std::size_t kVersionOffset = 4;
constexpr std::size_t kFlagsOffset = 6;
constexpr std::size_t kKeyIdOffset = 8;
constexpr std::size_t kSaltOffset = 24;
constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kNonceOffset = 40;
constexpr std::size_t kNonceSize = 24;
constexpr std::size_t kHeaderSize = 64;
// Inside the ciphertext, which starts at kHeaderSize.
constexpr std::size_t kLengthSize = 4;
constexpr std::size_t kTagSize = 16;
constexpr std::size_t kOverhead = kHeaderSize + kLengthSize + kTagSize;

struct Bytes {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
};

// Writes the blob for `data` into `out`, which holds kOverhead +
// description.size + data.size bytes. Salt and nonce are the caller's: fresh
// random values, except in tests that need reproducible blobs.
void Seal(const keystore::MasterKey& key, const unsigned char salt[kSaltSize],
          const unsigned char nonce[kNonceSize], Bytes entropy, const std::string& description,
          Bytes data, unsigned char* out);

// The key id a blob names, after checking its header. Returns false for a
// blob that is too short or not of this format; `why` then says what is wrong.
bool ReadHeader(Bytes blob, keystore::KeyId& id, std::string& why);

// The size of the buffer Open needs for a blob whose header has been read.
std::size_t PlainSize(Bytes blob);

// What an opened blob holds: both point into the buffer given to Open.
struct Opened {
    Bytes description; // UTF-8
    Bytes data;
};

enum class OpenResult { kOpened, kAltered, kBadLayout };

// Opens a blob whose header has been read, decrypting into `plain`
// (PlainSize bytes). kAltered when authentication fails (a changed blob, or
// the wrong entropy); kBadLayout when what it holds does not add up.
OpenResult Open(const keystore::MasterKey& key, Bytes entropy, Bytes blob, unsigned char* plain,
                Opened& opened);

} // namespace blob
