#include "platform/linux/keystore/first_use.h"

#include "platform/hex.h"
#include "platform/linux/keystore/guarded_key.h"
#include "platform/linux/keystore/layout.h"
#include "platform/linux/keystore/reader.h"
#include "platform/linux/keystore/test_stop.h"
#include "platform/linux/login_keyring.h"
#include "platform/messages.h"

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <vector>

#include <unistd.h>

namespace keystore {
namespace {

using privatefile::CannotCreate;
using privatefile::Errno;
using privatefile::Problem;
using storelayout::kBindingName;
using storelayout::kPreferredName;

} // namespace

Problem CannotMakeStore(const std::string& dirPath, const std::string& why) {
    // TRANSLATORS: %s is the key store's directory, then why the login keyring
    // cannot keep its key.
    return Problem::Other(Localized("cannot make the key store %s: %s"), {AsPath(dirPath), why});
}

Problem NewStoreRefusal(loginkeyring::Presence presence, const std::string& dirPath,
                        const std::string& why) {
    switch (presence) {
    case loginkeyring::Presence::kLocked:
        return CannotMakeStore(dirPath, why);
    case loginkeyring::Presence::kFailed:
        // TRANSLATORS: %s is the key store's directory, then why the login
        // keyring did not answer.
        return Problem::Other(Localized("cannot make the key store %s: cannot tell whether the "
                                        "login keyring can keep its key: %s"),
                              {AsPath(dirPath), why});
    case loginkeyring::Presence::kAbsent:
    case loginkeyring::Presence::kAvailable:
        break;
    }
    return {};
}

namespace {

// Whether the store directory holds anything named like a key file; a
// listing that fails is a problem, so that a store whose contents are unknown
// is never taken for a new one.
Problem HoldsKeyFiles(int dir, const std::string& dirPath, bool& found) {
    std::vector<std::string> names;
    if (const int err = privatefile::ListNames(dir, names); err != 0) {
        return privatefile::CannotList(dirPath, err);
    }
    KeyId id;
    found = std::any_of(names.begin(), names.end(), [&id](const std::string& name) {
        return name.size() == kIdSize * 2 && ParseId(name.c_str(), id);
    });
    return {};
}

} // namespace

Created CreateKey(int dir, const std::string& dirPath, const Kind& kind, MasterKey& out,
                  Problem& problem) {
    KeyId id;
    randombytes_buf(id.data(), id.size());
    std::shared_ptr<unsigned char> holder = guardedkey::New();
    if (!holder) {
        problem = NoProtectedMemory();
        return Created::kFailed;
    }
    unsigned char* key = holder.get();
    randombytes_buf(key, kKeySize);
    unsigned char file[keyfile::kWrappedFileSize];
    const auto created = static_cast<std::uint64_t>(std::time(nullptr));
    std::size_t size = keyfile::kFileSize;
    if (kind.bound) {
        keyfile::EncodeWrapped(id, created, *kind.bound, key, kind.wrapping, file);
        size = keyfile::kWrappedFileSize;
    } else {
        keyfile::Encode(id, created, key, file);
    }
    const std::string idHex = IdName(id);
    int err = privatefile::CreateWithoutReplacing(dir, idHex, file, size);
    sodium_memzero(file, sizeof file);
    if (err != 0) {
        // TRANSLATORS: %s is the key store's directory, then the system's
        // reason.
        problem = Problem::Call(Localized("cannot create a key in %s: %s"), dirPath, err);
        return Created::kFailed;
    }
    const std::string line = idHex + "\n";
    err = privatefile::CreateWithoutReplacing(
        dir, kPreferredName, reinterpret_cast<const unsigned char*>(line.data()), line.size());
    if (err != 0) {
        // Nothing can have used the new key yet, so it goes again.
        unlinkat(dir, idHex.c_str(), 0);
        if (err == EEXIST) {
            return Created::kLostRace;
        }
        problem = CannotCreate(dirPath + "/" + kPreferredName, err);
        return Created::kFailed;
    }
    fsync(dir);
    guardedkey::Seal(holder);
    out.id = id;
    out.holder = std::move(holder);
    out.key = out.holder.get();
    return Created::kMade;
}

Problem DecideKind(int dir, const std::string& dirPath, Kind& kind) {
    if (Problem problem = ReadBinding(dir, dirPath, kind.bound); !problem.ok()) {
        return problem;
    }
    bool holdsKeys = false;
    if (Problem problem = HoldsKeyFiles(dir, dirPath, holdsKeys); !problem.ok()) {
        return problem;
    }
    if (kind.bound) {
        bool missing = false;
        std::string why = loginkeyring::LoadWrappingKey(*kind.bound, kind.wrapping, &missing);
        if (why.empty()) {
            return {};
        }
        if (!missing || holdsKeys) {
            // TRANSLATORS: %s is the key store's directory, then why the
            // login keyring did not give the store's key.
            return Problem::Other(Localized("cannot make a key in %s: %s"), {AsPath(dirPath), why});
        }
        // A first use stopped between the binding and the keyring item: no
        // key depends on the binding yet, so its item is made now.
        why = loginkeyring::CreateWrappingKey(*kind.bound, dirPath, kind.wrapping);
        return why.empty() ? Problem() : CannotMakeStore(dirPath, why);
    }
    if (holdsKeys) {
        return {};
    }
    std::string why;
    const loginkeyring::Presence presence = loginkeyring::Probe(why);
    if (presence != loginkeyring::Presence::kAvailable) {
        return NewStoreRefusal(presence, dirPath, why);
    }
    // The binding first, then its keyring item: a process stopped between the
    // two leaves a binding whose item the next first use makes, never an item
    // that nothing names.
    StoreId store;
    randombytes_buf(store.data(), store.size());
    const std::string line = hex::Encode(store.data(), store.size()) + "\n";
    if (const int err = privatefile::CreateWithoutReplacing(
            dir, kBindingName, reinterpret_cast<const unsigned char*>(line.data()), line.size());
        err != 0) {
        return CannotCreate(dirPath + "/" + kBindingName, err);
    }
    fsync(dir);
    TestStop("first-use-binding-written");
    if (why = loginkeyring::CreateWrappingKey(store, dirPath, kind.wrapping); !why.empty()) {
        // The store is new again: the next first use decides afresh.
        unlinkat(dir, kBindingName, 0);
        return CannotMakeStore(dirPath, why);
    }
    TestStop("first-use-item-created");
    kind.bound = store;
    return {};
}

} // namespace keystore
