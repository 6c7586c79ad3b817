/*
 * Lays out a master key as a fixed-size file image and checks such an image when it is read back.
 * Encode fills the fields and ends with a checksum over them; Check recomputes it and returns the
 * first rule broken.
 */
#include "platform/linux/key_file.h"

#include <sodium.h>

#include <cstring>

namespace keyfile {
namespace {

constexpr unsigned char kMagic[4] = {'V', 'M', 'P', 'K'};
constexpr unsigned kVersion = 1;

void Checksum(const unsigned char* file, unsigned char out[kChecksumSize]) {
    crypto_generichash(out, kChecksumSize, file, kChecksumOffset, nullptr, 0);
}

} // namespace

void Encode(const KeyId& id, std::uint64_t created, const unsigned char* key,
            unsigned char out[kFileSize]) {
    std::memcpy(out + kMagicOffset, kMagic, sizeof kMagic);
    out[kVersionOffset] = kVersion;
    out[kVersionOffset + 1] = 0;
    out[kFlagsOffset] = out[kFlagsOffset + 1] = 0;
    std::memcpy(out + kIdOffset, id.data(), kIdSize);
    // Lowest byte first whatever the machine's order: 0x0102 is stored as 02 01 and six zeros.
    for (std::size_t i = 0; i < 8; ++i) {
        out[kCreatedOffset + i] = static_cast<unsigned char>(created >> (8 * i));
    }
    std::memcpy(out + kKeyOffset, key, kKeySize);
    // Must come last, as it covers all the bytes written above.
    Checksum(out, out + kChecksumOffset);
}

std::string Check(const unsigned char file[kFileSize], const KeyId& id) {
    unsigned char sum[kChecksumSize];
    Checksum(file, sum);
    const unsigned version = file[kVersionOffset] | file[kVersionOffset + 1] << 8;
    // Magic and version are tested before the checksum, so a foreign file or another format
    // version is named as such, not called damaged.
    if (std::memcmp(file + kMagicOffset, kMagic, sizeof kMagic) != 0) {
        return "is not a key file (its header is wrong)";
    }
    if (version != kVersion) {
        return "has format version " + std::to_string(version) + ", which this program cannot read";
    }
    if (sodium_memcmp(sum, file + kChecksumOffset, sizeof sum) != 0) {
        return "is damaged (its checksum does not match)";
    }
    if (std::memcmp(file + kIdOffset, id.data(), kIdSize) != 0) {
        return "holds a different key than its name says";
    }
    return {};
}

} // namespace keyfile
