/*
 * Packs data and its description into one encrypted, authenticated blob and takes it apart again.
 * Sealing writes a clear header, then encrypts the body with a key derived for that blob alone.
 * Opening takes two steps: ReadHeader checks the header and yields the key id, with which a caller
 * can pick the master key, then Open derives the same key from the stored salt and decrypts.
 * PlainSize and Open do no size check of their own, so ReadHeader must have accepted the blob
 * first.
 */
#include "platform/linux/protected_blob.h"

#include "platform/messages.h"

#include <sodium.h>

#include <cstring>

namespace blob {
namespace {

constexpr unsigned char kMagic[4] = {'V', 'M', 'P', 'B'};
constexpr unsigned kVersion = 1;
// Exactly 16 bytes, padded with zeros. It feeds every derived key, so changing it makes existing
// blobs fail authentication.
constexpr unsigned char kPersonal[crypto_generichash_blake2b_PERSONALBYTES] = {
    'v', 'e', 'l', 'm', 'o', 'r', '/', 'b', 'l', 'o', 'b', '/', 'v', '1', 0, 0};

// libsodium takes these buffers as bare pointers, so a size that disagreed would read or write out
// of bounds unnoticed.
static_assert(kSaltSize == crypto_generichash_blake2b_SALTBYTES, "salt size");
static_assert(kNonceSize == crypto_aead_xchacha20poly1305_ietf_NPUBBYTES, "nonce size");
static_assert(kTagSize == crypto_aead_xchacha20poly1305_ietf_ABYTES, "tag size");
static_assert(keystore::kKeySize == crypto_aead_xchacha20poly1305_ietf_KEYBYTES, "key size");

// The entropy is the hashed message and may be empty: the key then depends on the master key and
// salt alone.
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
    // The header must be complete before the encrypt call, which authenticates all of it.
    std::memcpy(out + kMagicOffset, kMagic, sizeof kMagic);
    out[kVersionOffset] = kVersion;
    out[kVersionOffset + 1] = 0;
    out[kFlagsOffset] = out[kFlagsOffset + 1] = 0;
    std::memcpy(out + kKeyIdOffset, key.id.data(), keystore::kIdSize);
    std::memcpy(out + kSaltOffset, salt, kSaltSize);
    std::memcpy(out + kNonceOffset, nonce, kNonceSize);

    // The plaintext is laid out in place and encrypted where it stands.
    unsigned char* plain = out + kHeaderSize;
    const std::size_t describedSize = description.size();
    // Lowest byte first: a length of 300 is stored as 44, 1, 0, 0.
    for (std::size_t i = 0; i < kLengthSize; ++i) {
        plain[i] = static_cast<unsigned char>(describedSize >> (8 * i));
    }
    if (describedSize != 0) {
        std::memcpy(plain + kLengthSize, description.data(), describedSize);
    }
    // An empty Bytes may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (data.size != 0) {
        std::memcpy(plain + kLengthSize + describedSize, data.data, data.size);
    }
    const std::size_t plainSize = kLengthSize + describedSize + data.size;

    unsigned char blobKey[crypto_aead_xchacha20poly1305_ietf_KEYBYTES];
    DeriveBlobKey(key, salt, entropy, blobKey);
    // The tag lands right after the ciphertext. With a 5-byte description and 10 bytes of data,
    // plainSize is 19, the tag starts at 83 and the blob is 99 bytes.
    crypto_aead_xchacha20poly1305_ietf_encrypt(plain, nullptr, plain, plainSize, out, kHeaderSize,
                                               nullptr, nonce, blobKey);
    sodium_memzero(blobKey, sizeof blobKey);
}

// The size check comes first because it keeps the later fixed offsets in bounds. Nothing is
// authenticated yet, so the id is only a claim until Open succeeds.
bool ReadHeader(Bytes blob, keystore::KeyId& id, std::string& why) {
    // Each reason follows "the data cannot be opened: ", "it" being the data.
    if (blob.size < kOverhead) {
        const auto size = static_cast<unsigned long>(blob.size);
        // TRANSLATORS: why data cannot be opened, after "the data cannot be
        // opened: "; the first %s is its size in bytes, the second the
        // smallest size a protected string has.
        why = Fill(LocalizedPlural("it is too short to be a protected string (%s byte; at least "
                                   "%s are needed)",
                                   "it is too short to be a protected string (%s bytes; at least "
                                   "%s are needed)",
                                   size),
                   {std::to_string(size), std::to_string(kOverhead)});
        return false;
    }
    if (std::memcmp(blob.data + kMagicOffset, kMagic, sizeof kMagic) != 0) {
        // TRANSLATORS: why data cannot be opened, after "the data cannot be
        // opened: ".
        why = Localized("it is not a protected string of this program (its header is wrong)");
        return false;
    }
    const unsigned version = blob.data[kVersionOffset] | blob.data[kVersionOffset + 1] << 8;
    if (version != kVersion) {
        // TRANSLATORS: why data cannot be opened, after "the data cannot be
        // opened: "; %s is a number.
        why = Fill(Localized("it has format version %s, which this version cannot open"),
                   {std::to_string(version)});
        return false;
    }
    if (blob.data[kFlagsOffset] != 0 || blob.data[kFlagsOffset + 1] != 0) {
        // TRANSLATORS: why data cannot be opened, after "the data cannot be
        // opened: ".
        why = Localized("it carries flags this version does not know");
        return false;
    }
    std::memcpy(id.data(), blob.data + kKeyIdOffset, keystore::kIdSize);
    return true;
}

// Counts the length field too: a 99-byte blob gives 19. Below 80 bytes the subtraction would wrap
// around.
std::size_t PlainSize(Bytes blob) {
    return blob.size - kHeaderSize - kTagSize;
}

OpenResult Open(const keystore::MasterKey& key, Bytes entropy, Bytes blob, unsigned char* plain,
                Opened& opened) {
    unsigned char blobKey[crypto_aead_xchacha20poly1305_ietf_KEYBYTES];
    DeriveBlobKey(key, blob.data + kSaltOffset, entropy, blobKey);
    const int result = crypto_aead_xchacha20poly1305_ietf_decrypt(
        plain, nullptr, nullptr, blob.data + kHeaderSize, blob.size - kHeaderSize, blob.data,
        kHeaderSize, blob.data + kNonceOffset, blobKey);
    sodium_memzero(blobKey, sizeof blobKey);
    // A wrong master key ends here as well, indistinguishable from changed bytes.
    if (result != 0) {
        return OpenResult::kAltered;
    }
    const std::size_t plainSize = PlainSize(blob);
    std::size_t described = 0;
    for (std::size_t i = 0; i < kLengthSize; ++i) {
        // Widened before the shift, since a top byte of 128 or more would overflow an int.
        described |= static_cast<std::size_t>(plain[i]) << (8 * i);
    }
    // ReadHeader's minimum size keeps the subtraction from wrapping. With plainSize 19, a length
    // of 15 passes and leaves empty data; 16 is refused.
    if (described > plainSize - kLengthSize) {
        return OpenResult::kBadLayout;
    }
    opened.description = {plain + kLengthSize, described};
    opened.data = {plain + kLengthSize + described, plainSize - kLengthSize - described};
    return OpenResult::kOpened;
}

} // namespace blob
