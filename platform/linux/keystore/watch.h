// Notices changes to the store's directories and files, and to what its path
// names, without examining them: one epoll_wait, which costs far less than
// examining each file on the way. inotify watches the data home, velmor/ and
// protect/ for any change to themselves or what they hold, and every
// directory above the data home (as the path spells it, and as it resolves)
// for being moved or removed and for the entry the path goes through being
// replaced (a link turned, a directory renamed in its place); the mount table
// tells of a directory mounted on the way.
#pragma once

#include <sys/inotify.h>

#include <map>
#include <set>
#include <string>

namespace keystore {

class Watch {
public:
    enum class State { kQuiet, kChanged, kOff };

    Watch() = default;
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
    ~Watch() { Stop(); }

    // Starts watching the store below `home` afresh. Without inotify, epoll or
    // the mount table (or past the user's limit of watches) the watch stays
    // off.
    void Start(const std::string& home);

    void Stop();

    // Whether anything that matters has happened since Start.
    State Poll();

private:
    // Reads what inotify queued: kChanged when any of it matters.
    State ReadEvents();

    // Other programs keep their own files in the data home and in the
    // directories above it: only the entries on the store's way matter there.
    bool Matters(const inotify_event& event) const;

    int m_fd = -1;
    int m_mounts = -1;
    int m_epoll = -1;
    int m_homeWatch = -1;
    std::map<int, std::set<std::string>> m_entries; // above the data home: the entry on the way
};

} // namespace keystore
