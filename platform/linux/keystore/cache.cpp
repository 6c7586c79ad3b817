/*
 * Keeps opened master keys in memory and hands them out again only while the store they were read
 * from looks unchanged. UseCurrent settles which store is meant, and Find answers from memory or
 * misses. After a miss, StartWatching comes before the fresh read, whose results the Remember
 * methods record. A change is noticed through the watch or, when that is off, by comparing saved
 * file states. No method here locks the public mutex, so that is left to the caller.
 */
#include "platform/linux/keystore/cache.h"

#include "platform/linux/keystore/layout.h"
#include "platform/linux/keystore/reader.h"
#include "platform/linux/login_keyring.h"

#include <utility>

#include <pthread.h>

namespace keystore {

Cache::Cache() {
    // A child shares the parent's inotify queue: reading it would take the
    // parent's notices. The child starts afresh instead.
    pthread_atfork(nullptr, nullptr, [] { s_forked = true; });
}

void Cache::UseCurrent() {
    if (s_forked) {
        s_forked = false;
        Clear();
    }
    // The store's path follows from the data home alone.
    if (m_inUse && storelayout::IsDataHome(m_home)) {
        return;
    }
    std::string home = storelayout::DataHome();
    std::string dirPath = storelayout::Below(home).store;
    if (!m_inUse || dirPath != m_dirPath) {
        Clear();
        m_home = std::move(home);
        m_dirPath = std::move(dirPath);
        m_inUse = true;
    }
}

// Leaves m_home, m_dirPath and m_inUse alone: the same store stays selected, but with no chain
// Find misses until a new one is remembered.
void Cache::Clear() {
    m_keys.clear();
    m_preferred.reset();
    m_chain.reset();
    m_watch.Stop();
}

void Cache::StartWatching() {
    // Polls before Start replaces the old watch. A watch that is off cannot vouch for the entries,
    // so they go too.
    if (m_watch.Poll() != Watch::State::kQuiet) {
        m_keys.clear();
        m_preferred.reset();
        m_chain.reset();
    }
    m_watch.Start(m_home);
}

bool Cache::Find(const KeyId* id, MasterKey& out) {
    // Keys opened with a wrapping key whose keyring item has changed or
    // gone are read again, and so refused when the keyring no longer
    // opens them.
    if (loginkeyring::TakeItemChange()) {
        Clear();
        return false;
    }
    if (!m_chain || (id == nullptr && !m_preferred)) {
        return false;
    }
    // May refer into m_preferred, which Clear empties, so it must not be used after a Clear.
    const KeyId& wanted = id != nullptr ? *id : m_preferred->first;
    auto found = m_keys.find(wanted);
    if (found == m_keys.end()) {
        return false;
    }
    const Watch::State state = m_watch.Poll();
    if (state == Watch::State::kChanged ||
        (state == Watch::State::kOff && !Unchanged(id == nullptr, found->second))) {
        Clear();
        return false;
    }
    out.id = wanted;
    // Sharing ownership keeps the key's memory valid for the caller even if the cache is cleared
    // later.
    out.holder = found->second.key;
    out.key = out.holder.get();
    return true;
}

// Must run before RememberKey and RememberPreferred for the same read, since a differing chain
// drops both.
void Cache::RememberChain(const Chain& chain) {
    if (!m_chain || !SameChain(*m_chain, chain)) {
        m_keys.clear();
        m_preferred.reset();
    }
    m_chain = chain;
}

void Cache::RememberPreferred(const KeyId& id, const struct stat& file) {
    m_preferred.emplace(id, file);
}

bool Cache::Same(const struct stat& a, const struct stat& b) {
    return privatefile::SameState(a, b);
}

bool Cache::SameChain(const Chain& a, const Chain& b) {
    return Same(a.dataHome, b.dataHome) && Same(a.velmor, b.velmor) && Same(a.protect, b.protect);
}

// Needs m_chain set, and m_preferred too when `preferred` is true; Find checks both first. The
// data home may be reached through a symbolic link, but lstat examines the entries below it
// themselves, so a link put in their place is not followed.
bool Cache::Unchanged(bool preferred, const LoadedKey& key) const {
    const std::string velmor = storelayout::Below(m_home).app;
    struct stat now {};
    if (stat(m_home.c_str(), &now) != 0 || !Same(now, m_chain->dataHome) ||
        lstat(velmor.c_str(), &now) != 0 || !Same(now, m_chain->velmor) ||
        lstat(m_dirPath.c_str(), &now) != 0 || !Same(now, m_chain->protect)) {
        return false;
    }
    const std::string preferredPath = m_dirPath + "/" + storelayout::kPreferredName;
    if (preferred && (lstat(preferredPath.c_str(), &now) != 0 || !Same(now, m_preferred->second))) {
        return false;
    }
    const KeyId& id = preferred ? m_preferred->first : key.id;
    const std::string file = m_dirPath + "/" + IdName(id);
    return lstat(file.c_str(), &now) == 0 && Same(now, key.file);
}

Cache& LoadedKeys() {
    static Cache cache;
    return cache;
}

} // namespace keystore
