#include "platform/linux/keystore/reader.h"

#include "platform/hex.h"
#include "platform/linux/keystore/guarded_key.h"
#include "platform/linux/keystore/layout.h"
#include "platform/messages.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include <unistd.h>

namespace keystore {
namespace {

using privatefile::Problem;
using privatefile::Unusable;
using storelayout::kBindingName;

constexpr std::size_t kBindingSize = keyfile::kStoreIdSize * 2 + 1;

} // namespace

Problem NoProtectedMemory() {
    return Problem::Other(Localized("cannot allocate protected memory for a key"), {});
}

std::string IdName(const KeyId& id) {
    return hex::Encode(id.data(), id.size());
}

bool ParseId(const char* text, KeyId& id) {
    std::vector<unsigned char> bytes;
    std::size_t at = 0;
    if (hex::Decode(text, kIdSize * 2, bytes, at) != hex::DecodeResult::kDecoded) {
        return false;
    }
    std::copy(bytes.begin(), bytes.end(), id.begin());
    return IdName(id) == std::string(text, kIdSize * 2); // lowercase only
}

privatefile::ReadOutcome ReadKeyFile(int dir, const std::string& dirPath, const KeyId& id,
                                     const std::optional<StoreId>& bound,
                                     const WrappingSource* wrapping, KeyFile& out,
                                     Problem& problem) {
    const std::string name = IdName(id);
    const std::string path = dirPath + "/" + name;
    unsigned char file[keyfile::kWrappedFileSize];
    const std::size_t size = bound ? keyfile::kWrappedFileSize : keyfile::kFileSize;
    const std::size_t other = bound ? keyfile::kFileSize : keyfile::kWrappedFileSize;
    out = KeyFile();
    out.id = id;
    auto outcome = privatefile::ReadPrivateFile(dir, name, path, size, file, out.file, problem);
    const struct stat& info = out.file;
    if (outcome == privatefile::ReadOutcome::kRefused && S_ISREG(info.st_mode) &&
        static_cast<std::size_t>(info.st_size) == other && info.st_uid == geteuid() &&
        info.st_nlink == 1 && (info.st_mode & 077) == 0) {
        // A private file of the other kind's size: say so, rather than that
        // its size is wrong.
        if (bound) {
            problem =
                // TRANSLATORS: completes a sentence whose subject is the path of a
                // key file.
                Unusable(path, Localized("is the key file of a store that is not bound to the "
                                         "login keyring, but this store is bound to it"));
        } else {
            // TRANSLATORS: completes a sentence whose subject is the path of a
            // key file; %s is the name of the file that binds a store to the
            // login keyring.
            problem = Unusable(path, Fill(Localized("is the key file of a store bound to the login "
                                                    "keyring, but this store is not bound to it "
                                                    "(its %s file is missing)"),
                                          {kBindingName}));
        }
    }
    if (outcome == privatefile::ReadOutcome::kRead) {
        out.version = keyfile::Version(file);
        out.created = keyfile::Created(file);
        const bool open = wrapping != nullptr;
        std::shared_ptr<unsigned char> key = open ? guardedkey::New() : nullptr;
        unsigned char unwrapping[keyfile::kWrappingKeySize];
        std::string why;
        if (std::string rule =
                bound ? keyfile::CheckWrapped(file, id, *bound) : keyfile::Check(file, id);
            !rule.empty()) {
            problem = Unusable(path, rule);
        } else if (!open) {
        } else if (!key) {
            problem = NoProtectedMemory();
        } else if (!bound) {
            std::memcpy(key.get(), file + keyfile::kKeyOffset, kKeySize);
        } else if (why = (*wrapping)(unwrapping); !why.empty()) {
            // TRANSLATORS: %s is the path of a key file, then why the login
            // keyring did not give its store's key.
            problem = Problem::Other(Localized("cannot open the key %s: %s"), {AsPath(path), why});
        } else if (!keyfile::Unwrap(file, unwrapping, key.get())) {
            // TRANSLATORS: completes a sentence whose subject is the path of a
            // key file.
            problem = Unusable(path, Localized("does not open with the key the login keyring holds "
                                               "for its store (the file was changed, or the "
                                               "keyring's item was replaced)"));
        }
        sodium_memzero(unwrapping, sizeof unwrapping);
        if (problem.ok() && key) {
            guardedkey::Seal(key);
            out.key = std::move(key);
        }
        if (!problem.ok()) {
            outcome = privatefile::ReadOutcome::kRefused;
        }
    }
    sodium_memzero(file, sizeof file);
    return outcome;
}

Problem ReadBinding(int dir, const std::string& dirPath, std::optional<StoreId>& bound) {
    bound.reset();
    const std::string path = dirPath + "/" + kBindingName;
    char line[kBindingSize];
    struct stat info {};
    Problem problem;
    const auto outcome =
        privatefile::ReadPrivateFile(dir, kBindingName, path, sizeof line,
                                     reinterpret_cast<unsigned char*>(line), info, problem);
    if (outcome == privatefile::ReadOutcome::kAbsent) {
        return {};
    }
    if (outcome == privatefile::ReadOutcome::kRefused) {
        return problem;
    }
    std::vector<unsigned char> bytes;
    std::size_t at = 0;
    StoreId store;
    if (line[sizeof line - 1] != '\n' ||
        hex::Decode(line, sizeof line - 1, bytes, at) != hex::DecodeResult::kDecoded ||
        bytes.size() != store.size()) {
        // TRANSLATORS: completes a sentence whose subject is the path of the
        // file that binds a key store to the login keyring.
        return Unusable(path, Localized("does not name a store"));
    }
    std::copy(bytes.begin(), bytes.end(), store.begin());
    bound = store;
    return {};
}

} // namespace keystore
