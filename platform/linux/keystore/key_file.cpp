#include "platform/linux/keystore/key_file.h"

#include "platform/messages.h"

#include <sodium.h>

#include <cstring>

namespace keyfile {
namespace {

constexpr unsigned char kMagic[4] = {'V', 'M', 'P', 'K'};
constexpr unsigned kVersion = 1;
constexpr unsigned kWrappedVersion = 2;

static_assert(kWrappedSize == kKeySize + crypto_aead_xchacha20poly1305_ietf_ABYTES);
static_assert(kNonceSize == crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
static_assert(kWrappingKeySize == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);

void Header(unsigned version, const KeyId& id, std::uint64_t created, unsigned char* out) {
    std::memcpy(out + kMagicOffset, kMagic, sizeof kMagic);
    out[kVersionOffset] = static_cast<unsigned char>(version);
    out[kVersionOffset + 1] = 0;
    out[kFlagsOffset] = out[kFlagsOffset + 1] = 0;
    std::memcpy(out + kIdOffset, id.data(), kIdSize);
    for (std::size_t i = 0; i < 8; ++i) {
        out[kCreatedOffset + i] = static_cast<unsigned char>(created >> (8 * i));
    }
}

void Checksum(const unsigned char* file, unsigned char out[kChecksumSize]) {
    crypto_generichash(out, kChecksumSize, file, kChecksumOffset, nullptr, 0);
}

// What is wrong with a key file's header, or nothing; the same for both
// versions. Each text completes a sentence whose subject is the file's path.
std::string HeaderRule(const unsigned char* file) {
    if (std::memcmp(file + kMagicOffset, kMagic, sizeof kMagic) != 0) {
        // TRANSLATORS: completes a sentence whose subject is the path of a key
        // file.
        return Localized("is not a key file (its header is wrong)");
    }
    return {};
}

std::string OtherKey() {
    // TRANSLATORS: completes a sentence whose subject is the path of a key
    // file, which is named after the key it holds.
    return Localized("holds a different key than its name says");
}

} // namespace

void Encode(const KeyId& id, std::uint64_t created, const unsigned char* key,
            unsigned char out[kFileSize]) {
    Header(kVersion, id, created, out);
    std::memcpy(out + kKeyOffset, key, kKeySize);
    Checksum(out, out + kChecksumOffset);
}

std::string Check(const unsigned char file[kFileSize], const KeyId& id) {
    unsigned char sum[kChecksumSize];
    Checksum(file, sum);
    const unsigned version = file[kVersionOffset] | file[kVersionOffset + 1] << 8;
    if (std::string rule = HeaderRule(file); !rule.empty()) {
        return rule;
    }
    if (version != kVersion) {
        // TRANSLATORS: completes a sentence whose subject is the path of a key
        // file; %s is a number.
        return Fill(Localized("has format version %s, which this program cannot read"),
                    {std::to_string(version)});
    }
    if (sodium_memcmp(sum, file + kChecksumOffset, sizeof sum) != 0) {
        // TRANSLATORS: completes a sentence whose subject is the path of a key
        // file.
        return Localized("is damaged (its checksum does not match)");
    }
    if (std::memcmp(file + kIdOffset, id.data(), kIdSize) != 0) {
        return OtherKey();
    }
    return {};
}

unsigned Version(const unsigned char* file) {
    return file[kVersionOffset] | file[kVersionOffset + 1] << 8;
}

std::uint64_t Created(const unsigned char* file) {
    std::uint64_t created = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        created |= static_cast<std::uint64_t>(file[kCreatedOffset + i]) << (8 * i);
    }
    return created;
}

void EncodeWrapped(const KeyId& id, std::uint64_t created, const StoreId& store,
                   const unsigned char* key, const unsigned char* wrappingKey,
                   unsigned char out[kWrappedFileSize]) {
    Header(kWrappedVersion, id, created, out);
    std::memcpy(out + kStoreIdOffset, store.data(), kStoreIdSize);
    randombytes_buf(out + kNonceOffset, kNonceSize);
    unsigned long long size = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(out + kWrappedOffset, &size, key, kKeySize, out,
                                               kWrappedOffset, nullptr, out + kNonceOffset,
                                               wrappingKey);
}

std::string CheckWrapped(const unsigned char file[kWrappedFileSize], const KeyId& id,
                         const StoreId& store) {
    if (std::string rule = HeaderRule(file); !rule.empty()) {
        return rule;
    }
    if (Version(file) != kWrappedVersion) {
        // TRANSLATORS: completes a sentence whose subject is the path of a key
        // file; %s is a number, (2) the version it must have.
        return Fill(Localized("has format version %s, not the one of a store bound to the login "
                              "keyring (2)"),
                    {std::to_string(Version(file))});
    }
    if (file[kFlagsOffset] != 0 || file[kFlagsOffset + 1] != 0) {
        // TRANSLATORS: completes a sentence whose subject is the path of a key
        // file.
        return Localized("has flags this program does not know");
    }
    if (std::memcmp(file + kIdOffset, id.data(), kIdSize) != 0) {
        return OtherKey();
    }
    if (std::memcmp(file + kStoreIdOffset, store.data(), kStoreIdSize) != 0) {
        // TRANSLATORS: completes a sentence whose subject is the path of a key
        // file.
        return Localized("belongs to another key store than the one it is in");
    }
    return {};
}

bool Unwrap(const unsigned char file[kWrappedFileSize], const unsigned char* wrappingKey,
            unsigned char* key) {
    unsigned long long size = 0;
    return crypto_aead_xchacha20poly1305_ietf_decrypt(key, &size, nullptr, file + kWrappedOffset,
                                                      kWrappedSize, file, kWrappedOffset,
                                                      file + kNonceOffset, wrappingKey) == 0 &&
           size == kKeySize;
}

} // namespace keyfile
