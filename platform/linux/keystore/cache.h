// What this process has read from the store in use, with the state of every
// file and directory it was read from: a key is used again without reading
// its file only while nothing on its way has changed.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/linux/keystore/directories.h"
#include "platform/linux/keystore/key_store.h"
#include "platform/linux/keystore/watch.h"

namespace keystore {

struct LoadedKey {
    KeyId id{};
    std::shared_ptr<const unsigned char> key;
    struct stat file {};
};

class Cache {
public:
    std::mutex mutex;

    Cache();

    // Makes the cache describe the store the environment names now,
    // forgetting another.
    void UseCurrent();

    void Clear();

    // Called before the store is read and checked anew: whatever changes from
    // here on is noticed by the next Find.
    // What was read before the watch starts stays only if the old watch saw
    // nothing happen to it.
    void StartWatching();

    // The key with `id` if it was read before and nothing on its way has
    // changed since; with no id, the preferred key, whose file must not have
    // changed either. Anything that changed is forgotten, so that it is read
    // and checked again.
    bool Find(const KeyId* id, MasterKey& out);

    void RememberChain(const Chain& chain);
    void RememberKey(const KeyId& id, const LoadedKey& key) { m_keys[id] = key; }
    void RememberPreferred(const KeyId& id, const struct stat& file);

private:
    static bool Same(const struct stat& a, const struct stat& b);
    static bool SameChain(const Chain& a, const Chain& b);

    // Without a watch: examines every directory and file on the way.
    bool Unchanged(bool preferred, const LoadedKey& key) const;

    static inline std::atomic<bool> s_forked{false};
    bool m_inUse = false;
    std::string m_home;
    std::string m_dirPath;
    std::optional<Chain> m_chain;
    std::map<KeyId, LoadedKey> m_keys;
    std::optional<std::pair<KeyId, struct stat>> m_preferred;
    Watch m_watch;
};

// The one cache of this process.
Cache& LoadedKeys();

} // namespace keystore
