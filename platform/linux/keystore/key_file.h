// The key file format, version 1 (integers little-endian):
//
//   offset  size  field
//        0     4  magic "VMPK"
//        4     2  format version (1)
//        6     2  flags (0)
//        8    16  id of the key (also the file's name, in hex)
//       24     8  creation time, seconds since 1970
//       32    32  the master key
//       64    32  checksum: BLAKE2b-256 of bytes 0 to 63
//
// Version 2, the key file of a store bound to the login keyring: the master
// key is kept only wrapped, with XChaCha20-Poly1305 under the store's
// wrapping key (which lives in the login keyring), bytes 0 to 71 being the
// associated data, so that no byte of the file can change unnoticed:
//
//   offset  size  field
//        0     4  magic "VMPK"
//        4     2  format version (2)
//        6     2  flags (0)
//        8    16  id of the key (also the file's name, in hex)
//       24     8  creation time, seconds since 1970
//       32    16  id of the store (names the wrapping key's keyring item)
//       48    24  nonce
//       72    48  the master key, encrypted (32), and the tag (16)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace keyfile {

constexpr std::size_t kIdSize = 16;
constexpr std::size_t kKeySize = 32;

constexpr std::size_t kMagicOffset = 0;
constexpr std::size_t kVersionOffset = 4;
constexpr std::size_t kFlagsOffset = 6;
constexpr std::size_t kIdOffset = 8;
constexpr std::size_t kCreatedOffset = 24;
constexpr std::size_t kKeyOffset = 32;
constexpr std::size_t kChecksumOffset = 64;
constexpr std::size_t kChecksumSize = 32;
constexpr std::size_t kFileSize = kChecksumOffset + kChecksumSize;

using KeyId = std::array<std::uint8_t, kIdSize>;

constexpr std::size_t kStoreIdSize = 16;
constexpr std::size_t kStoreIdOffset = 32;
constexpr std::size_t kNonceOffset = 48;
constexpr std::size_t kNonceSize = 24;
constexpr std::size_t kWrappedOffset = 72;
constexpr std::size_t kWrappedSize = kKeySize + 16;
constexpr std::size_t kWrappedFileSize = kWrappedOffset + kWrappedSize;
constexpr std::size_t kWrappingKeySize = 32;

using StoreId = std::array<std::uint8_t, kStoreIdSize>;

// The file's bytes for a key.
void Encode(const KeyId& id, std::uint64_t created, const unsigned char* key,
            unsigned char out[kFileSize]);

// Checks a file's bytes against the id its name gives. Returns an empty
// string when the file holds that key (at kKeyOffset), or the rule it breaks
// ("is damaged (its checksum does not match)").
std::string Check(const unsigned char file[kFileSize], const KeyId& id);

// The version 2 file's bytes for a key, wrapped under `wrappingKey` with a
// random nonce.
void EncodeWrapped(const KeyId& id, std::uint64_t created, const StoreId& store,
                   const unsigned char* key, const unsigned char* wrappingKey,
                   unsigned char out[kWrappedFileSize]);

// Checks a version 2 file's header against the id its name gives and the
// store it must belong to; empty, or the rule it breaks.
std::string CheckWrapped(const unsigned char file[kWrappedFileSize], const KeyId& id,
                         const StoreId& store);

// Unwraps a checked version 2 file's key into `key`. False when the wrapping
// key is not the one it was made with or any byte of the file was changed.
bool Unwrap(const unsigned char file[kWrappedFileSize], const unsigned char* wrappingKey,
            unsigned char* key);

// The format version and the creation time a key file's header gives.
unsigned Version(const unsigned char* file);
std::uint64_t Created(const unsigned char* file);

} // namespace keyfile
