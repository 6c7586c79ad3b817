// The per-user store of master keys behind the data-protection stand-in.
//
// Layout: ${XDG_DATA_HOME:-$HOME/.local/share}/velmor/protect/, a directory of
// mode 0700 owned by the user, holding one file per master key (named by the
// key's id in hex, mode 0600) and a file "preferred" naming the key that new
// blobs use. Keys are kept for ever so that every blob made still opens.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "dpapi.h"

namespace keystore {

constexpr std::size_t kIdSize = 16;
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kFileSize = 96;

using KeyId = std::array<std::uint8_t, kIdSize>;

// A master key in guarded memory. The bytes stay valid for the life of the
// process (the store keeps them, read-only, until exit).
struct MasterKey {
    KeyId id{};
    const unsigned char* key = nullptr;
};

// The outcome of a store operation. On failure `code` is the error the
// protection calls report (NTE_BAD_KEY_STATE for a missing or unusable key)
// and `message` says what failed: the path and the rule it breaks.
struct Status {
    DWORD code = ERROR_SUCCESS;
    std::string message;
    bool ok() const { return code == ERROR_SUCCESS; }
};

// The directory the store lives in for the current environment.
std::string StoreDirectory();

// The key for new blobs, created on first use. Only a store without a
// preferred key gets a new one; a key that exists but cannot be used is
// refused and left exactly as it is.
Status PreferredKey(MasterKey& out);

// The key with the given id, for opening a blob. Never creates anything.
Status KeyById(const KeyId& id, MasterKey& out);

// Drops what this process has read from stores, so the next call reads the
// files again. For tests that change a store under a running process.
void ForgetLoadedKeys();

// Building blocks shared with tests and tools.
std::string ToHex(const std::uint8_t* bytes, std::size_t size);
// The key file's bytes for a key: magic, version, id, creation time, key, checksum.
void EncodeKeyFile(const KeyId& id, std::uint64_t created, const unsigned char* key,
                   unsigned char out[kFileSize]);

} // namespace keystore
