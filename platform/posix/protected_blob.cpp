/*
 * Seals a description and data into one encrypted blob and opens it again, with
 * XChaCha20-Poly1305. The encryption key is derived from the master key, the salt and the entropy.
 * To open a blob, a caller runs ReadHeader for the key's id, fetches that master key, and passes
 * it to Open with the same entropy.
 */
#include "protected_blob.h"

#include <sodium.h>

#include <cstring>

namespace blob {
namespace {

constexpr unsigned char kMagic[4] = {'V', 'M', 'P', 'B'};
constexpr unsigned kVersion = 1;
constexpr unsigned char kPersonal[crypto_generichash_blake2b_PERSONALBYTES] = {
    'v', 'e', 'l', 'm', 'o', 'r', '/', 'b', 'l', 'o', 'b', '/', 'v', '1', 0, 0};

static_assert(kSaltSize == crypto_generichash_blake2b_SALTBYTES, "salt size");
static_assert(kNonceSize == crypto_aead_xchacha20poly1305_ietf_NPUBBYTES, "nonce size");
static_assert(kTagSize == crypto_aead_xchacha20poly1305_ietf_ABYTES, "tag size");
static_assert(keystore::kKeySize == crypto_aead_xchacha20poly1305_ietf_KEYBYTES, "key size");

// The entropy is the hashed message and the master key is the BLAKE2b key, so a change in either,
// or in the salt, gives another blob key.
void DeriveBlobKey(const keystore::MasterKey& key, const unsigned char* salt, Bytes entropy,
                   unsigned char out[crypto_aead_xchacha20poly1305_ietf_KEYBYTES]) {
    crypto_generichash_blake2b_salt_personal(out, crypto_aead_xchacha20poly1305_ietf_KEYBYTES,
                                             entropy.data, entropy.size, key.key,
                                             keystore::kKeySize, salt, kPersonal);
}

} // namespace

void Seal(const keystore::MasterKey& key, const unsigned char salt[kSaltSize],
          const unsigned char nonce[kNonceSize], Bytes entropy, const std::string& description,
          Bytes data, unsigned char* out) {
    std::memcpy(out, kMagic, sizeof kMagic);
    out[4] = kVersion;
    out[5] = out[6] = out[7] = 0;
    std::memcpy(out + 8, key.id.data(), keystore::kIdSize);
    std::memcpy(out + 24, salt, kSaltSize);
    std::memcpy(out + 40, nonce, kNonceSize);

    // The plaintext is laid out in place and encrypted where it stands.
    unsigned char* plain = out + kHeaderSize;
    const std::size_t describedSize = description.size();
    // The length, lowest byte first, separates description from data: "ab" and 3 data bytes become
    // 02 00 00 00, the two letters and the data, 4 + 2 + 3 = 9 bytes.
    for (int i = 0; i < 4; ++i) {
        plain[i] = static_cast<unsigned char>(describedSize >> (8 * i));
    }
    if (describedSize != 0) {
        std::memcpy(plain + 4, description.data(), describedSize);
    }
    // memcpy must not be given a null pointer even for 0 bytes, so empty data is skipped.
    if (data.size != 0) {
        std::memcpy(plain + 4 + describedSize, data.data, data.size);
    }
    const std::size_t plainSize = 4 + describedSize + data.size;

    unsigned char blobKey[crypto_aead_xchacha20poly1305_ietf_KEYBYTES];
    DeriveBlobKey(key, salt, entropy, blobKey);
    // The header goes in as additional data, so a change to any of its bytes makes Open fail. The
    // tag lands after the ciphertext, and `out` needs room for it.
    crypto_aead_xchacha20poly1305_ietf_encrypt(plain, nullptr, plain, plainSize, out, kHeaderSize,
                                               nullptr, nonce, blobKey);
    sodium_memzero(blobKey, sizeof blobKey);
}

bool ReadHeader(Bytes blob, keystore::KeyId& id, std::string& why) {
    if (blob.size < kOverhead) {
        why = "it is too short to be a protected string (" + std::to_string(blob.size) +
              " bytes; at least " + std::to_string(kOverhead) + " are needed)";
        return false;
    }
    if (std::memcmp(blob.data, kMagic, sizeof kMagic) != 0) {
        why = "it is not a protected string of this program (its header is wrong)";
        return false;
    }
    const unsigned version = blob.data[4] | blob.data[5] << 8;
    if (version != kVersion) {
        why =
            "it has format version " + std::to_string(version) + ", which this version cannot open";
        return false;
    }
    if (blob.data[6] != 0 || blob.data[7] != 0) {
        why = "it carries flags this version does not know";
        return false;
    }
    std::memcpy(id.data(), blob.data + 8, keystore::kIdSize);
    return true;
}

// Does no size check of its own, so ReadHeader must have accepted the blob first. False covers a
// wrong key, wrong entropy and a changed blob alike. On success `plain` begins with the 4-byte
// description length.
bool Open(const keystore::MasterKey& key, Bytes entropy, Bytes blob, unsigned char* plain) {
    unsigned char blobKey[crypto_aead_xchacha20poly1305_ietf_KEYBYTES];
    DeriveBlobKey(key, blob.data + 24, entropy, blobKey);
    const int result = crypto_aead_xchacha20poly1305_ietf_decrypt(
        plain, nullptr, nullptr, blob.data + kHeaderSize, blob.size - kHeaderSize, blob.data,
        kHeaderSize, blob.data + 40, blobKey);
    sodium_memzero(blobKey, sizeof blobKey);
    return result == 0;
}

} // namespace blob
