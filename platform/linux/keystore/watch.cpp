/*
 * Turns filesystem and mount table events into one question that Poll answers without blocking.
 * Start opens the descriptors, places the watches and joins both sources in one epoll set; Poll
 * asks that set, ReadEvents drains the inotify queue, and Matters drops events on unrelated
 * entries. Failures other than an interrupted call end in Stop, after which Poll says kOff until
 * Start succeeds again.
 */
#include "platform/linux/keystore/watch.h"

#include "platform/linux/keystore/layout.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/epoll.h>
#include <unistd.h>

namespace keystore {

void Watch::Start(const std::string& home) {
    Stop();
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    m_mounts = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    m_epoll = epoll_create1(EPOLL_CLOEXEC);
    if (m_fd < 0 || m_mounts < 0 || m_epoll < 0) {
        Stop();
        return;
    }
    constexpr std::uint32_t kEverything = IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MODIFY |
                                          IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                          IN_MOVE_SELF;
    const storelayout::Paths paths = storelayout::Below(home);
    m_homeWatch = inotify_add_watch(m_fd, home.c_str(), kEverything);
    // These directories must already exist: a failed add clears ok, which skips the later steps
    // and leaves the watch off.
    bool ok = m_homeWatch >= 0 && inotify_add_watch(m_fd, paths.app.c_str(), kEverything) >= 0 &&
              inotify_add_watch(m_fd, paths.store.c_str(), kEverything) >= 0;
    char* resolved = realpath(home.c_str(), nullptr);
    const std::string real = resolved != nullptr ? resolved : home;
    std::free(resolved);
    for (const std::string& spelled : {home, real}) {
        // For /home/u/.local the rounds watch /home/u for .local, /home for u, and / for home; max
        // keeps the leading slash, and a length of 1 ends the loop.
        for (std::string above = spelled; ok && above.size() > 1;) {
            const std::size_t slash = above.rfind('/');
            const std::string entry = above.substr(slash + 1);
            above = above.substr(0, std::max<std::size_t>(slash, 1));
            // One inotify instance has a single watch per directory, so both spellings can yield
            // the same number. IN_MASK_ADD extends its mask, where a plain add would replace a
            // fuller one set earlier.
            const int watch =
                inotify_add_watch(m_fd, above.c_str(),
                                  IN_DELETE_SELF | IN_MOVE_SELF | IN_CREATE | IN_DELETE |
                                      IN_MOVED_FROM | IN_MOVED_TO | IN_MASK_ADD);
            ok = watch >= 0;
            if (ok && watch != m_homeWatch) {
                m_entries[watch].insert(entry);
            }
        }
    }
    epoll_event readable{};
    readable.events = EPOLLIN;
    readable.data.fd = m_fd;
    epoll_event mounted{};
    // The mount table counts as readable at all times, so EPOLLIN would tell nothing; the kernel
    // marks a change as a priority event.
    mounted.events = EPOLLPRI;
    mounted.data.fd = m_mounts;
    ok = ok && epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_fd, &readable) == 0 &&
         epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_mounts, &mounted) == 0;
    if (!ok) {
        Stop();
    }
}

void Watch::Stop() {
    for (int* fd : {&m_fd, &m_mounts, &m_epoll}) {
        if (*fd >= 0) {
            close(*fd);
        }
        *fd = -1;
    }
    m_homeWatch = -1;
    m_entries.clear();
}

Watch::State Watch::Poll() {
    if (m_epoll < 0) {
        return State::kOff;
    }
    epoll_event ready[2];
    int count = 0;
    do {
        count = epoll_wait(m_epoll, ready, 2, 0);
    } while (count < 0 && errno == EINTR);
    if (count < 0) {
        Stop();
        return State::kOff;
    }
    bool changed = false;
    for (int i = 0; i < count; ++i) {
        if (ready[i].data.fd == m_mounts) {
            changed = true; // a mount came or went: the path may lead elsewhere
        } else if (const State state = ReadEvents(); state != State::kQuiet) {
            if (state == State::kOff) {
                // Stop has closed the descriptors, so the remaining entries of ready no longer
                // apply.
                return state;
            }
            changed = true;
        }
    }
    return changed ? State::kChanged : State::kQuiet;
}

Watch::State Watch::ReadEvents() {
    bool changed = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t got = read(m_fd, buffer, sizeof buffer);
        if (got <= 0) {
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0 && errno != EAGAIN) {
                Stop();
                return State::kOff;
            }
            break;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            // Once changed is set, Matters is skipped but reading goes on, so that old events do
            // not make the next Poll report again.
            changed = changed || Matters(*event);
        }
    }
    return changed ? State::kChanged : State::kQuiet;
}

bool Watch::Matters(const inotify_event& event) const {
    // A queue overflow also arrives without a name, so lost events count as a change.
    if (event.len == 0) {
        return true; // the watched directory itself moved, went or changed
    }
    if (event.wd == m_homeWatch) {
        return std::strcmp(event.name, storelayout::kAppName) == 0;
    }
    const auto entries = m_entries.find(event.wd);
    // A watch without an entry list is on the app or store directory, where any name matters.
    return entries == m_entries.end() || entries->second.count(event.name) != 0;
}

} // namespace keystore
