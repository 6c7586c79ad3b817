#include "platform/linux/key_store.h"

#include "platform/hex.h"
#include "platform/linux/guarded_key.h"
#include "platform/linux/login_keyring.h"
#include "platform/linux/private_file.h"
#include "platform/linux/store_layout.h"
#include "platform/messages.h"

#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace keystore {
namespace {

using privatefile::CannotCreate;
using privatefile::DirectoryLock;
using privatefile::Errno;
using privatefile::FileDescriptor;
using privatefile::Problem;
using privatefile::Unusable;

constexpr std::size_t kPreferredSize = kIdSize * 2 + 1;
constexpr std::size_t kBindingSize = keyfile::kStoreIdSize * 2 + 1;

Status Failure(Problem problem) {
    return Status{std::move(problem)};
}

// "cannot examine <path>: <why>", with the reason of the errno the failed
// call left.
Problem CannotExamine(const std::string& path, int err) {
    // TRANSLATORS: %s is a path, then the system's reason.
    return Fill(Localized("cannot examine %s: %s"), {path, Errno(err)});
}

Problem CannotCreateDirectory(const std::string& path, int err) {
    if (err == EACCES || err == EPERM || err == EROFS) {
        // A home that may not be written (a service account's, a read-only
        // system): the store can live elsewhere.
        // TRANSLATORS: %s is a path, then the system's reason. XDG_DATA_HOME
        // is the name of an environment variable; it stays as it is.
        return Fill(Localized("cannot create the directory %s: %s; to keep the key store "
                              "elsewhere, set XDG_DATA_HOME to a directory you may write to"),
                    {path, Errno(err)});
    }
    // TRANSLATORS: %s is a path, then the system's reason.
    return Fill(Localized("cannot create the directory %s: %s"), {path, Errno(err)});
}

Problem CannotOpenDirectory(const std::string& path, int err) {
    // TRANSLATORS: %s is a path, then the system's reason.
    return Fill(Localized("cannot open the directory %s: %s"), {path, Errno(err)});
}

Problem NoProtectedMemory() {
    return Localized("cannot allocate protected memory for a key");
}

std::string HomeDirectory() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return home;
    }
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
        return found->pw_dir;
    }
    return {};
}

std::string DataHome() {
    // A relative XDG_DATA_HOME is invalid and ignored, as the XDG rules say.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && xdg[0] == '/') {
        return xdg;
    }
    const std::string home = HomeDirectory();
    return home.empty() ? std::string() : home + "/.local/share";
}

std::string UserName(uid_t uid) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
        // TRANSLATORS: a user: %s is the user's name, then the number.
        return Fill(Localized("%s, user id %s"), {found->pw_name, std::to_string(uid)});
    }
    // TRANSLATORS: a user without a name; %s is the number.
    return Fill(Localized("user id %s"), {std::to_string(uid)});
}

// Sets a directory this program has just made to 0700, whatever the umask
// left it with.
int MakePrivateDirectory(int parent, const char* name) {
    if (mkdirat(parent, name, 0700) != 0) {
        return errno;
    }
    if (fchmodat(parent, name, 0700, 0) != 0) {
        const int err = errno;
        unlinkat(parent, name, AT_REMOVEDIR); // a directory of the wrong mode is not left
        return err;
    }
    return 0;
}

// mkdir -p for the data home. A directory is made only inside one that
// belongs to the current user or to root: never in another user's home. Each
// directory made is added to `made`.
Problem MakeDataHome(const std::string& path, std::vector<std::string>& made) {
    std::string above = "/";
    struct stat parent {};
    if (stat("/", &parent) != 0) {
        return CannotExamine("/", errno);
    }
    for (std::size_t start = 1; start <= path.size();) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos) {
            slash = path.size();
        }
        const std::string name = path.substr(start, slash - start);
        start = slash + 1;
        if (name.empty() || name == ".") {
            continue;
        }
        const std::string current = above + (above.size() > 1 ? "/" : "") + name;
        struct stat info {};
        if (stat(current.c_str(), &info) != 0) {
            if (errno != ENOENT) {
                return CannotExamine(current, errno);
            }
            if (parent.st_uid != geteuid() && parent.st_uid != 0) {
                // TRANSLATORS: the first %s is the directory that would be
                // made, the second the directory it would be made in, then
                // its owner and the user running the program (as "alice,
                // user id 1000").
                return Fill(Localized("will not create %s: %s belongs to %s, not to you (%s)"),
                            {current, above, UserName(parent.st_uid), UserName(geteuid())});
            }
            if (const int err = MakePrivateDirectory(AT_FDCWD, current.c_str()); err != 0) {
                return CannotCreateDirectory(current, err);
            }
            made.push_back(current);
            if (stat(current.c_str(), &info) != 0) {
                return CannotExamine(current, errno);
            }
        }
        above = current;
        parent = info;
    }
    return {};
}

// The identity and state of the store's directories when they were last
// checked.
struct Chain {
    struct stat dataHome {};
    struct stat velmor {};
    struct stat protect {};
};

// Opens `name` below `parent` without following links, creating it (0700)
// when it is absent and `made` is given, which then lists it.
Problem OpenDirectory(int parent, const std::string& path, const char* name,
                      std::vector<std::string>* made, const std::string& storePath,
                      FileDescriptor& out, struct stat& info, bool& absent) {
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = openat(parent, name, flags);
    if (fd < 0 && errno == ENOENT && made != nullptr) {
        const int err = MakePrivateDirectory(parent, name);
        if (err != 0 && err != EEXIST) {
            return CannotCreateDirectory(path, err);
        }
        if (err == 0) {
            made->push_back(path);
        }
        fd = openat(parent, name, flags);
    }
    if (fd < 0) {
        const int err = errno;
        if (err == ENOENT) {
            absent = true;
            // TRANSLATORS: %s is the key store's directory.
            return Fill(Localized("there is no key store at %s"), {storePath});
        }
        if (err == ELOOP || err == ENOTDIR) {
            // TRANSLATORS: completes a sentence whose subject is a path.
            return Unusable(path, Localized("is not a directory (a symbolic link or a file stands "
                                            "there)"));
        }
        return CannotOpenDirectory(path, err);
    }
    out = FileDescriptor(fd);
    if (fstat(fd, &info) != 0) {
        return CannotExamine(path, errno);
    }
    return {};
}

// Opens the store directory, checking every directory from the data home
// down; with `made`, makes what is missing and lists what it made. `absent`
// is set when the failure is that a directory of the store is not there.
Problem OpenStore(std::vector<std::string>* made, FileDescriptor& dir, std::string& path,
                  Chain& chain, bool& absent, FileDescriptor* parent = nullptr,
                  storelayout::Paths* where = nullptr) {
    const std::string home = DataHome();
    if (home.empty()) {
        // TRANSLATORS: XDG_DATA_HOME and HOME are names of environment
        // variables; they stay as they are.
        return Localized("cannot find the key store: neither XDG_DATA_HOME nor HOME names a "
                         "directory");
    }
    const storelayout::Paths paths = storelayout::Below(home);
    path = paths.store;
    if (where != nullptr) {
        *where = paths;
    }
    int fd = open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && made != nullptr) {
        if (Problem problem = MakeDataHome(home, *made); !problem.empty()) {
            return problem;
        }
        fd = open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (fd < 0) {
        const int err = errno;
        if (err == ENOENT) {
            absent = true;
            // TRANSLATORS: the first %s is the key store's directory, the
            // second the directory that would hold it.
            return Fill(Localized("there is no key store at %s (%s does not exist)"), {path, home});
        }
        return CannotOpenDirectory(home, err);
    }
    FileDescriptor base(fd);
    if (fstat(base.get(), &chain.dataHome) != 0) {
        return CannotExamine(home, errno);
    }
    if (Problem problem = privatefile::CheckTrustedDirectory(chain.dataHome, home);
        !problem.empty()) {
        return problem;
    }
    FileDescriptor velmor;
    const std::string& velmorPath = paths.app;
    if (Problem problem = OpenDirectory(base.get(), velmorPath, storelayout::kAppName, made, path,
                                        velmor, chain.velmor, absent);
        !problem.empty()) {
        return problem;
    }
    if (Problem problem = privatefile::CheckTrustedDirectory(chain.velmor, velmorPath);
        !problem.empty()) {
        return problem;
    }
    if (Problem problem = OpenDirectory(velmor.get(), path, storelayout::kStoreName, made, path,
                                        dir, chain.protect, absent);
        !problem.empty()) {
        return problem;
    }
    if (parent != nullptr) {
        *parent = std::move(velmor);
    }
    return privatefile::CheckPrivate(chain.protect, path, "0700");
}

struct LoadedKey {
    KeyId id{};
    std::shared_ptr<const unsigned char> key;
    struct stat file {};
};

// Notices changes to the store's directories and files, and to what its path
// names, without examining them: one epoll_wait, which costs far less than
// examining each file on the way. inotify watches the data home, velmor/ and
// protect/ for any change to themselves or what they hold, and every
// directory above the data home (as the path spells it, and as it resolves)
// for being moved or removed and for the entry the path goes through being
// replaced (a link turned, a directory renamed in its place); the mount table
// tells of a directory mounted on the way.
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
    void Start(const std::string& home) {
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
        bool ok = m_homeWatch >= 0 &&
                  inotify_add_watch(m_fd, paths.app.c_str(), kEverything) >= 0 &&
                  inotify_add_watch(m_fd, paths.store.c_str(), kEverything) >= 0;
        char* resolved = realpath(home.c_str(), nullptr);
        const std::string real = resolved != nullptr ? resolved : home;
        std::free(resolved);
        for (const std::string& spelled : {home, real}) {
            for (std::string above = spelled; ok && above.size() > 1;) {
                const std::size_t slash = above.rfind('/');
                const std::string entry = above.substr(slash + 1);
                above = above.substr(0, std::max<std::size_t>(slash, 1));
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
        mounted.events = EPOLLPRI;
        mounted.data.fd = m_mounts;
        ok = ok && epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_fd, &readable) == 0 &&
             epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_mounts, &mounted) == 0;
        if (!ok) {
            Stop();
        }
    }

    void Stop() {
        for (int* fd : {&m_fd, &m_mounts, &m_epoll}) {
            if (*fd >= 0) {
                close(*fd);
            }
            *fd = -1;
        }
        m_homeWatch = -1;
        m_entries.clear();
    }

    // Whether anything that matters has happened since Start.
    State Poll() {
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
                    return state;
                }
                changed = true;
            }
        }
        return changed ? State::kChanged : State::kQuiet;
    }

private:
    // Reads what inotify queued: kChanged when any of it matters.
    State ReadEvents() {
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
                changed = changed || Matters(*event);
            }
        }
        return changed ? State::kChanged : State::kQuiet;
    }

    // Other programs keep their own files in the data home and in the
    // directories above it: only the entries on the store's way matter there.
    bool Matters(const inotify_event& event) const {
        if (event.len == 0) {
            return true; // the watched directory itself moved, went or changed
        }
        if (event.wd == m_homeWatch) {
            return std::strcmp(event.name, storelayout::kAppName) == 0;
        }
        const auto entries = m_entries.find(event.wd);
        return entries == m_entries.end() || entries->second.count(event.name) != 0;
    }

    int m_fd = -1;
    int m_mounts = -1;
    int m_epoll = -1;
    int m_homeWatch = -1;
    std::map<int, std::set<std::string>> m_entries; // above the data home: the entry on the way
};

// What this process has read from the store in use, with the state of every
// file and directory it was read from.
class Cache {
public:
    std::mutex mutex;

    Cache() {
        // A child shares the parent's inotify queue: reading it would take the
        // parent's notices. The child starts afresh instead.
        pthread_atfork(nullptr, nullptr, [] { s_forked = true; });
    }

    // Makes the cache describe the store at `dirPath` (below `home`),
    // forgetting another.
    void Use(const std::string& home, const std::string& dirPath) {
        if (s_forked) {
            s_forked = false;
            Clear();
        }
        if (dirPath != m_dirPath) {
            Clear();
            m_home = home;
            m_dirPath = dirPath;
        }
    }

    void Clear() {
        m_keys.clear();
        m_preferred.reset();
        m_chain.reset();
        m_watch.Stop();
    }

    // Called before the store is read and checked anew: whatever changes from
    // here on is noticed by the next Find.
    // What was read before the watch starts stays only if the old watch saw
    // nothing happen to it.
    void StartWatching() {
        if (m_watch.Poll() != Watch::State::kQuiet) {
            m_keys.clear();
            m_preferred.reset();
            m_chain.reset();
        }
        m_watch.Start(m_home);
    }

    // The key with `id` if it was read before and nothing on its way has
    // changed since; with no id, the preferred key, whose file must not have
    // changed either. Anything that changed is forgotten, so that it is read
    // and checked again.
    bool Find(const KeyId* id, MasterKey& out) {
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
        out.holder = found->second.key;
        out.key = out.holder.get();
        return true;
    }

    void RememberChain(const Chain& chain) {
        if (!m_chain || !SameChain(*m_chain, chain)) {
            m_keys.clear();
            m_preferred.reset();
        }
        m_chain = chain;
    }

    void RememberKey(const KeyId& id, const LoadedKey& key) { m_keys[id] = key; }
    void RememberPreferred(const KeyId& id, const struct stat& file) {
        m_preferred.emplace(id, file);
    }

private:
    static bool Same(const struct stat& a, const struct stat& b) {
        return privatefile::SameState(a, b);
    }
    static bool SameChain(const Chain& a, const Chain& b) {
        return Same(a.dataHome, b.dataHome) && Same(a.velmor, b.velmor) &&
               Same(a.protect, b.protect);
    }

    // Without a watch: examines every directory and file on the way.
    bool Unchanged(bool preferred, const LoadedKey& key) const {
        const std::string velmor = storelayout::Below(m_home).app;
        struct stat now {};
        if (stat(m_home.c_str(), &now) != 0 || !Same(now, m_chain->dataHome) ||
            lstat(velmor.c_str(), &now) != 0 || !Same(now, m_chain->velmor) ||
            lstat(m_dirPath.c_str(), &now) != 0 || !Same(now, m_chain->protect)) {
            return false;
        }
        const std::string preferredPath = m_dirPath + "/" + kPreferredName;
        if (preferred &&
            (lstat(preferredPath.c_str(), &now) != 0 || !Same(now, m_preferred->second))) {
            return false;
        }
        const KeyId& id = preferred ? m_preferred->first : key.id;
        const std::string file = m_dirPath + "/" + IdName(id);
        return lstat(file.c_str(), &now) == 0 && Same(now, key.file);
    }

    static inline std::atomic<bool> s_forked{false};
    std::string m_home;
    std::string m_dirPath;
    std::optional<Chain> m_chain;
    std::map<KeyId, LoadedKey> m_keys;
    std::optional<std::pair<KeyId, struct stat>> m_preferred;
    Watch m_watch;
};

Cache& LoadedKeys() {
    static Cache cache;
    return cache;
}

// Reads and checks the key file named by `id`, of the store's kind, and
// opens it (a bound store's with its wrapping key from the login keyring).
// Sets `absent` when there is no such file.
Status LoadKey(Cache& cache, int dir, const std::string& dirPath, const KeyId& id,
               const std::optional<StoreId>& bound, MasterKey& out, bool& absent) {
    absent = false;
    const WrappingSource fromKeyring = [&bound](unsigned char* wrapping) {
        return loginkeyring::LoadWrappingKey(*bound, wrapping);
    };
    KeyFile read;
    Problem problem;
    const auto outcome = ReadKeyFile(dir, dirPath, id, bound, &fromKeyring, read, problem);
    if (outcome == privatefile::ReadOutcome::kAbsent) {
        absent = true;
        return {};
    }
    if (outcome != privatefile::ReadOutcome::kRead) {
        return Failure(problem);
    }
    LoadedKey loaded;
    loaded.id = id;
    loaded.key = std::move(read.key);
    loaded.file = read.file;
    cache.RememberKey(id, loaded);
    out.id = id;
    out.holder = loaded.key;
    out.key = out.holder.get();
    return {};
}

// "cannot make the key store <dir>: <why>".
Problem CannotMakeStore(const std::string& dirPath, const std::string& why) {
    // TRANSLATORS: %s is the key store's directory, then why the login keyring
    // cannot keep its key.
    return Fill(Localized("cannot make the key store %s: %s"), {dirPath, why});
}

// How new keys of a store are kept: wrapped under `wrapping` for a store
// bound to the login keyring, in the clear (file permissions only) otherwise.
struct Kind {
    std::optional<StoreId> bound;
    unsigned char wrapping[keyfile::kWrappingKeySize] = {};
    Kind() = default;
    Kind(const Kind&) = delete;
    Kind& operator=(const Kind&) = delete;
    ~Kind() { sodium_memzero(wrapping, sizeof wrapping); }
};

enum class Created { kMade, kLostRace, kFailed };

// Makes a new master key of the store's kind and tries to make it the
// preferred one, filling `out`. Returns kLostRace when another process
// published its key first; that key is then the one to use.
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
        problem = Fill(Localized("cannot create a key in %s: %s"), {dirPath, Errno(err)});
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

// Decides how the first key of a store without a preferred key is kept, with
// the store locked: as the store's binding says; in the clear when it holds
// keys already (a store is never changed silently); and for a new store,
// bound to the login keyring when one is there and unlocked.
Problem DecideKind(int dir, const std::string& dirPath, Kind& kind) {
    if (Problem problem = ReadBinding(dir, dirPath, kind.bound); !problem.empty()) {
        return problem;
    }
    bool holdsKeys = false;
    if (Problem problem = HoldsKeyFiles(dir, dirPath, holdsKeys); !problem.empty()) {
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
            return Fill(Localized("cannot make a key in %s: %s"), {dirPath, why});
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
    switch (loginkeyring::Probe(why)) {
    case loginkeyring::Presence::kAbsent:
        return {};
    case loginkeyring::Presence::kLocked:
        return CannotMakeStore(dirPath, why);
    case loginkeyring::Presence::kFailed:
        // TRANSLATORS: %s is the key store's directory, then why the login
        // keyring did not answer.
        return Fill(Localized("cannot make the key store %s: cannot tell whether the login "
                              "keyring can keep its key: %s"),
                    {dirPath, why});
    case loginkeyring::Presence::kAvailable:
        break;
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

// Whether `dir` is still the directory at `path`.
bool StillAt(int dir, const std::string& path) {
    struct stat open {};
    struct stat now {};
    return fstat(dir, &open) == 0 && lstat(path.c_str(), &now) == 0 && open.st_dev == now.st_dev &&
           open.st_ino == now.st_ino;
}

// Removes the directories a first use made, newest first, when it failed
// before a key was published in them: a failed first use leaves the data home
// as it found it. rmdir removes only what is still empty.
void RemoveMade(const std::vector<std::string>& made) {
    for (auto path = made.rbegin(); path != made.rend(); ++path) {
        rmdir(path->c_str());
    }
}

// Reads the store's preferred key, creating the first key in a store that has
// none.
Status ReadPreferred(Cache& cache, MasterKey& out) {
    std::string dirPath = StoreDirectory();
    const std::string preferredPath = dirPath + "/" + kPreferredName;
    std::vector<std::string> made;
    const auto failed = [&made](Problem problem) {
        RemoveMade(made);
        return Failure(std::move(problem));
    };
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Watching starts before anything is examined, so that nothing that
        // happens after the examination goes unnoticed.
        cache.StartWatching();
        FileDescriptor dir;
        Chain chain;
        bool missing = false;
        if (Problem problem = OpenStore(&made, dir, dirPath, chain, missing); !problem.empty()) {
            return failed(problem);
        }
        char line[kPreferredSize];
        struct stat preferred {};
        Problem problem;
        auto outcome = privatefile::ReadPrivateFile(
            dir.get(), kPreferredName, preferredPath, kPreferredSize,
            reinterpret_cast<unsigned char*>(line), preferred, problem);
        if (outcome == privatefile::ReadOutcome::kRefused) {
            return failed(problem);
        }
        if (outcome == privatefile::ReadOutcome::kAbsent) {
            // First use: one process at a time decides and makes the key;
            // the others then read it.
            DirectoryLock lock(dir.get());
            if (!StillAt(dir.get(), dirPath) ||
                faccessat(dir.get(), kPreferredName, F_OK, AT_SYMLINK_NOFOLLOW) == 0) {
                continue;
            }
            Kind kind;
            if (problem = DecideKind(dir.get(), dirPath, kind); !problem.empty()) {
                return failed(problem);
            }
            const Created created = CreateKey(dir.get(), dirPath, kind, out, problem);
            if (created == Created::kFailed) {
                return failed(problem);
            }
            if (created == Created::kMade) {
                // Published and durable: the key in hand is the store's
                // preferred key. The next use reads it back from the files.
                return {};
            }
            // Another process made its key first: read that one, with the
            // directories as they are now.
            continue;
        }
        made.clear(); // a key is there: what was made holds it
        KeyId id;
        if (line[kPreferredSize - 1] != '\n' || !ParseId(line, id)) {
            // TRANSLATORS: completes a sentence whose subject is the path of
            // the file that names the key store's preferred key.
            return Failure(Unusable(preferredPath, Localized("does not name a key")));
        }
        std::optional<StoreId> bound;
        if (problem = ReadBinding(dir.get(), dirPath, bound); !problem.empty()) {
            return Failure(problem);
        }
        cache.RememberChain(chain);
        bool absent = false;
        Status status = LoadKey(cache, dir.get(), dirPath, id, bound, out, absent);
        if ((!status.ok() || absent) && !StillAt(dir.get(), dirPath)) {
            // A conversion put another store in its place while this one was
            // read (and may have removed this one's keyring item): read that.
            continue;
        }
        if (status.ok() && absent) {
            return Failure(
                Unusable(preferredPath,
                         // TRANSLATORS: completes a sentence whose subject is the path
                         // of the file that names the preferred key; %s is the key's
                         // name.
                         Fill(Localized("names the key %s, whose file is missing"), {IdName(id)})));
        }
        if (status.ok()) {
            cache.RememberPreferred(id, preferred);
        }
        return status;
    }
    // TRANSLATORS: %s is the key store's directory.
    return failed(Fill(Localized("cannot settle on a key in %s: its preferred key keeps changing"),
                       {dirPath}));
}

} // namespace

std::string IdName(const KeyId& id) {
    return hex::Encode(id.data(), id.size());
}

void TestStop(const std::string& step) {
    const char* stop = std::getenv("VELMOR_TEST_STOP_AT");
    if (stop != nullptr && step == stop) {
        raise(SIGKILL);
    }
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
            // TRANSLATORS: completes a sentence whose subject is the path of a
            // key file.
            problem =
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
            problem = Fill(Localized("cannot open the key %s: %s"), {path, why});
        } else if (!keyfile::Unwrap(file, unwrapping, key.get())) {
            // TRANSLATORS: completes a sentence whose subject is the path of a
            // key file.
            problem = Unusable(path, Localized("does not open with the key the login keyring holds "
                                               "for its store (the file was changed, or the "
                                               "keyring's item was replaced)"));
        }
        sodium_memzero(unwrapping, sizeof unwrapping);
        if (problem.empty() && key) {
            guardedkey::Seal(key);
            out.key = std::move(key);
        }
        if (!problem.empty()) {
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

Problem OpenExistingStore(privatefile::FileDescriptor& parent, privatefile::FileDescriptor& dir,
                          storelayout::Paths& paths, bool& absent) {
    Chain chain;
    absent = false;
    std::string path;
    return OpenStore(nullptr, dir, path, chain, absent, &parent, &paths);
}

std::string StoreDirectory() {
    return storelayout::Below(DataHome()).store;
}

Status PreferredKey(MasterKey& out) {
    Cache& cache = LoadedKeys();
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.Use(DataHome(), StoreDirectory());
    if (cache.Find(nullptr, out)) {
        return {};
    }
    return ReadPreferred(cache, out);
}

Status KeyById(const KeyId& id, MasterKey& out) {
    Cache& cache = LoadedKeys();
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.Use(DataHome(), StoreDirectory());
    if (cache.Find(&id, out)) {
        return {};
    }
    for (int attempt = 0;; ++attempt) {
        cache.StartWatching();
        FileDescriptor dir;
        std::string dirPath;
        Chain chain;
        bool missing = false;
        if (Problem problem = OpenStore(nullptr, dir, dirPath, chain, missing); !problem.empty()) {
            return Failure(privatefile::ExtendProblem(
                problem,
                // TRANSLATORS: %s is what is wrong with the key store, a whole
                // sentence without a full stop.
                Localized("the key that protected this data cannot be read: %s")));
        }
        std::optional<StoreId> bound;
        Problem problem = ReadBinding(dir.get(), dirPath, bound);
        bool absent = false;
        Status status = Failure(problem);
        if (problem.empty()) {
            cache.RememberChain(chain);
            status = LoadKey(cache, dir.get(), dirPath, id, bound, out, absent);
        }
        if ((!status.ok() || absent) && attempt < 2 && !StillAt(dir.get(), dirPath)) {
            // A conversion put another store in its place while this one was
            // read (and may have removed this one's keyring item): read that.
            continue;
        }
        if (status.ok() && absent) {
            // TRANSLATORS: the first %s is the key's name, the second the key
            // store's directory.
            return Failure(Fill(Localized("the key %s that protected this data is missing from %s "
                                          "(made by another user or on another machine, or the "
                                          "key file was lost)"),
                                {IdName(id), dirPath}));
        }
        return status;
    }
}

void ForgetLoadedKeys() {
    Cache& cache = LoadedKeys();
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.Clear();
}

} // namespace keystore
