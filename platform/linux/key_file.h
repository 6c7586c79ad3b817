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

// The file's bytes for a key.
void Encode(const KeyId& id, std::uint64_t created, const unsigned char* key,
            unsigned char out[kFileSize]);

// Checks a file's bytes against the id its name gives. Returns an empty
// string when the file holds that key (at kKeyOffset), or the rule it breaks
// ("is damaged (its checksum does not match)").
std::string Check(const unsigned char file[kFileSize], const KeyId& id);

} // namespace keyfile
