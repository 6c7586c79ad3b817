/*
 * Finds, checks, creates and caches the user's master keys. PreferredKey and KeyById both take the
 * cache lock, look in memory first, and only then open the store directory and go through LoadKey;
 * PreferredKey alone may go on to CreateKey. New files are written under a temporary name, synced,
 * and published without replacing anything, so processes that race to make the first key settle on
 * one. The cache owns the key memory, and a MasterKey only borrows its pointer.
 */
#include "key_store.h"

#include <sodium.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace keystore {
namespace {

constexpr unsigned char kMagic[4] = {'V', 'M', 'P', 'K'};
constexpr unsigned kVersion = 1;
// 96 - 32 = 64: the checksum takes the last 32 bytes and covers the 64 before it, which end with
// the key.
constexpr std::size_t kChecksumOffset = kFileSize - 32;
constexpr const char* kPreferredName = "preferred";
// Two hex digits for each of the 16 id bytes and a newline: exactly 33 bytes, which ReadStoreFile
// demands before the text is parsed.
constexpr std::size_t kPreferredSize = kIdSize * 2 + 1;

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    // Swapping hands the old descriptor to `other`, whose destructor closes it. In
    // OpenSubdirectory that is a temporary, so it goes at once.
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    int get() const { return m_fd; }

private:
    int m_fd;
};

Status Failure(DWORD code, std::string message) {
    return Status{code, std::move(message)};
}

Status Unusable(const std::string& path, const std::string& rule) {
    return Failure(NTE_BAD_KEY_STATE, path + " " + rule + "; it is left as it is");
}

// The user owns it and nobody else may read or write it.
Status CheckPrivate(const struct stat& info, const std::string& path, const char* requiredMode) {
    if (info.st_uid != geteuid()) {
        return Unusable(path, "is owned by user id " + std::to_string(info.st_uid) +
                                  ", not by you (user id " + std::to_string(geteuid()) + ")");
    }
    // Only the group and other bits count: mode 0640 leaves 040 and is refused, while 0400 leaves
    // 0 and passes. `requiredMode` is just text for the message.
    if ((info.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        return Unusable(path, std::string("is open to group or others (mode ") + mode +
                                  "); it must be " + requiredMode);
    }
    return {};
}

std::string Errno(int err) {
    return std::strerror(err);
}

// HOME wins when it is an absolute path; otherwise the password database is asked for the
// effective user, the same id CheckPrivate compares owners with. Returns an empty string when
// neither gives a directory.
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
    return HomeDirectory() + "/.local/share";
}

// mkdir -p for the data home itself; the components we make are private.
void MakeDirectories(const std::string& path) {
    // Starting at 1 skips the leading slash: "/a/b/c" gives "/a", "/a/b" and, when no slash is
    // left, the whole path. Results of mkdir are ignored, since components that exist fail too;
    // the next open in OpenStore decides.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string prefix = path.substr(0, slash);
        if (!prefix.empty()) {
            mkdir(prefix.c_str(), 0700);
        }
        if (slash == std::string::npos) {
            break;
        }
    }
}

// Opens one directory of the store below `parent` without following links.
Status OpenSubdirectory(int parent, const std::string& path, const char* name, bool create,
                        FileDescriptor& out) {
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = openat(parent, name, flags);
    if (fd < 0 && errno == ENOENT && create) {
        // EEXIST is accepted because another process may make the directory between the two calls.
        // The second openat uses the same flags, so what stands there must still be a real
        // directory.
        if (mkdirat(parent, name, 0700) != 0 && errno != EEXIST) {
            return Failure(NTE_BAD_KEY_STATE,
                           "cannot create the key store directory " + path + ": " + Errno(errno));
        }
        fd = openat(parent, name, flags);
    }
    if (fd < 0) {
        int err = errno;
        if (err == ENOENT) {
            return Failure(NTE_BAD_KEY_STATE, "there is no key store at " + path);
        }
        if (err == ELOOP || err == ENOTDIR) {
            return Unusable(path, "is not a directory (a symbolic link or a file stands there)");
        }
        return Failure(NTE_BAD_KEY_STATE,
                       "cannot open the key store directory " + path + ": " + Errno(err));
    }
    out = FileDescriptor(fd);
    return {};
}

// Walks from the data home to velmor and then protect, each opened relative to the descriptor
// above it. The data home may be a symbolic link; the two directories below may not. On success
// `path` equals StoreDirectory(), which lookups in the cache rely on.
Status OpenStore(bool create, FileDescriptor& dir, std::string& path) {
    std::string home = DataHome();
    // DataHome gives exactly this when HomeDirectory came back empty. It would be a folder at the
    // file system's root, so it is refused before anything is created there.
    if (home == "/.local/share") {
        return Failure(NTE_BAD_KEY_STATE, "cannot find the key store: neither XDG_DATA_HOME nor "
                                          "HOME names a directory");
    }
    int fd = open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && create) {
        MakeDirectories(home);
        fd = open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (fd < 0) {
        return Failure(NTE_BAD_KEY_STATE, "there is no key store at " + home + "/velmor/protect (" +
                                              Errno(errno) + ")");
    }
    FileDescriptor base(fd);
    FileDescriptor velmor;
    Status status =
        OpenSubdirectory(base.get(), home + "/velmor/protect", "velmor", create, velmor);
    if (!status.ok()) {
        return status;
    }
    path = home + "/velmor/protect";
    status = OpenSubdirectory(velmor.get(), path, "protect", create, dir);
    if (!status.ok()) {
        return status;
    }
    struct stat info {};
    if (fstat(dir.get(), &info) != 0) {
        return Failure(NTE_BAD_KEY_STATE, "cannot examine " + path + ": " + Errno(errno));
    }
    return CheckPrivate(info, path, "0700");
}

// Reads a whole store file after checking everything that makes it trustworthy.
// A file that does not exist sets `absent` and is not an error.
Status ReadStoreFile(int dir, const std::string& path, std::size_t expected, unsigned char* out,
                     bool& absent) {
    absent = false;
    std::string name = path.substr(path.rfind('/') + 1);
    // O_NONBLOCK keeps a FIFO under this name from hanging the open; the file type is checked
    // right after. O_NOFOLLOW turns a symbolic link into ELOOP.
    int fd = openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        int err = errno;
        if (err == ENOENT) {
            absent = true;
            return {};
        }
        if (err == ELOOP) {
            return Unusable(path, "is a symbolic link; it must be a regular file");
        }
        return Failure(NTE_BAD_KEY_STATE, "cannot open " + path + ": " + Errno(err));
    }
    FileDescriptor file(fd);
    struct stat info {};
    // Checks and reads go through the same descriptor, so another file renamed over the path in
    // between cannot take the place of the one checked.
    if (fstat(fd, &info) != 0) {
        return Failure(NTE_BAD_KEY_STATE, "cannot examine " + path + ": " + Errno(errno));
    }
    if (!S_ISREG(info.st_mode)) {
        return Unusable(path, "is not a regular file");
    }
    if (info.st_nlink != 1) {
        return Unusable(path, "has " + std::to_string(info.st_nlink) +
                                  " hard links; it must have exactly one");
    }
    Status owner = CheckPrivate(info, path, "0600");
    if (!owner.ok()) {
        return owner;
    }
    if (static_cast<std::size_t>(info.st_size) != expected) {
        return Unusable(path, "has " + std::to_string(info.st_size) + " bytes instead of " +
                                  std::to_string(expected) + " (truncated or not a store file)");
    }
    std::size_t done = 0;
    while (done < expected) {
        ssize_t got = read(fd, out + done, expected - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return Failure(NTE_BAD_KEY_STATE, "cannot read " + path + ": " +
                                                  (got < 0 ? Errno(errno) : "it ended early"));
        }
        done += static_cast<std::size_t>(got);
    }
    return {};
}

// `digits` must be even, since characters are taken in pairs: "1f" gives 1 << 4 | 15 = 31.
// Upper-case digits are refused, as ToHex writes lower case only. On failure `out` may be partly
// filled.
bool ParseHex(const char* text, std::size_t digits, std::uint8_t* out) {
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        return -1;
    };
    for (std::size_t i = 0; i < digits; i += 2) {
        int high = nibble(text[i]);
        int low = nibble(text[i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        out[i / 2] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return true;
}

void Checksum(const unsigned char* record, unsigned char out[32]) {
    crypto_generichash(out, 32, record, kChecksumOffset, nullptr, 0);
}

// Publishes a finished temporary file under its final name, never replacing
// a file that is already there. Returns 0 or an errno value.
int PublishNoReplace(int dir, const std::string& from, const std::string& to) {
    if (renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    int err = errno;
    // Only these two errors lead to the fallback; others, EEXIST above all, are the answer and go
    // back to the caller.
    if (err != EINVAL && err != ENOSYS) {
        return err;
    }
    // File systems without no-replace renames: a hard link fails just the same
    // when the name is taken.
    if (linkat(dir, from.c_str(), dir, to.c_str(), 0) != 0) {
        return errno;
    }
    // Drops the temporary name, leaving the single hard link that ReadStoreFile insists on.
    unlinkat(dir, from.c_str(), 0);
    return 0;
}

// Writes `size` bytes to a new private temporary file in the store and makes
// them durable. Returns the temporary name, or an empty string with `err` set.
std::string WriteTemporary(int dir, const unsigned char* bytes, std::size_t size, int& err) {
    unsigned char random[8];
    randombytes_buf(random, sizeof random);
    // The leading dot keeps this name apart from key files, which are pure hex, and from
    // "preferred". With O_EXCL a name already taken is an error, never a reuse.
    std::string name = ".new-" + ToHex(random, sizeof random);
    int fd = openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        err = errno;
        return {};
    }
    FileDescriptor file(fd);
    std::size_t done = 0;
    err = 0;
    // The umask can take bits away from the mode given to openat, so the mode is set again
    // explicitly.
    if (fchmod(fd, 0600) != 0) {
        err = errno;
    }
    while (err == 0 && done < size) {
        ssize_t wrote = write(fd, bytes + done, size - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            // A write of 0 bytes sets no errno; EIO supplies a reason and the loop ends.
            err = wrote < 0 ? errno : EIO;
            break;
        }
        done += static_cast<std::size_t>(wrote);
    }
    // Must come before publishing, or a crash could leave the final name on a file whose bytes
    // never reached the disk.
    if (err == 0 && fsync(fd) != 0) {
        err = errno;
    }
    if (err != 0) {
        unlinkat(dir, name.c_str(), 0);
        return {};
    }
    return name;
}

// `mutex` guards both maps. Entries carry the store directory because the environment may point
// elsewhere between calls. Each id in `preferred` also has its key in `keys`: the key is inserted
// first, and Clear empties both.
struct Cache {
    std::mutex mutex;
    std::map<std::string, KeyId> preferred;
    std::map<std::pair<std::string, KeyId>, unsigned char*> keys;

    void Clear() {
        for (auto& entry : keys) {
            sodium_free(entry.second);
        }
        keys.clear();
        preferred.clear();
    }
    ~Cache() { Clear(); }
};

Cache& LoadedKeys() {
    static Cache cache;
    return cache;
}

// Reads, checks and keeps the key file named by `id`. Sets `absent` when
// there is no such file.
Status LoadKey(Cache& cache, int dir, const std::string& dirPath, const KeyId& id, MasterKey& out,
               bool& absent) {
    absent = false;
    auto found = cache.keys.find({dirPath, id});
    if (found != cache.keys.end()) {
        out.id = id;
        out.key = found->second;
        return {};
    }
    std::string path = dirPath + "/" + ToHex(id.data(), id.size());
    unsigned char record[kFileSize];
    Status status = ReadStoreFile(dir, path, kFileSize, record, absent);
    if (!status.ok() || absent) {
        return status;
    }
    unsigned char sum[32];
    Checksum(record, sum);
    // The order of the checks decides the message: another version is reported as such before the
    // checksum is judged, since its layout may differ. The version is little-endian, so bytes 2
    // and 1 read as 2 | 1 << 8 = 258. The id check catches a key file stored under another key's
    // name.
    if (std::memcmp(record, kMagic, sizeof kMagic) != 0) {
        status = Unusable(path, "is not a key file (its header is wrong)");
    } else if (record[4] != kVersion || record[5] != 0) {
        status = Unusable(path, "has format version " + std::to_string(record[4] | record[5] << 8) +
                                    ", which this program cannot read");
    } else if (sodium_memcmp(sum, record + kChecksumOffset, sizeof sum) != 0) {
        status = Unusable(path, "is damaged (its checksum does not match)");
    } else if (std::memcmp(record + 8, id.data(), kIdSize) != 0) {
        status = Unusable(path, "holds a different key than its name says");
    }
    if (status.ok()) {
        auto* key = static_cast<unsigned char*>(sodium_malloc(kKeySize));
        if (key == nullptr) {
            status = Failure(NTE_BAD_KEY_STATE, "cannot allocate protected memory for a key");
        } else {
            std::memcpy(key, record + 32, kKeySize);
            // From here on a write through the pointer faults. The cache takes ownership; the
            // lookup above missed, so no earlier pointer is overwritten.
            sodium_mprotect_readonly(key);
            cache.keys[{dirPath, id}] = key;
            out.id = id;
            out.key = key;
        }
    }
    // The stack copy contains the key and is wiped whether or not the checks passed.
    sodium_memzero(record, sizeof record);
    return status;
}

// Makes a new master key and tries to make it the preferred one, filling
// `out`. Sets `lost` instead when another process published its key first;
// that key is then the one to use.
Status CreateKey(Cache& cache, int dir, const std::string& dirPath, MasterKey& out, bool& lost) {
    lost = false;
    KeyId id;
    randombytes_buf(id.data(), id.size());
    auto* key = static_cast<unsigned char*>(sodium_malloc(kKeySize));
    if (key == nullptr) {
        return Failure(NTE_BAD_KEY_STATE, "cannot allocate protected memory for a key");
    }
    randombytes_buf(key, kKeySize);
    unsigned char record[kFileSize];
    EncodeKeyFile(id, static_cast<std::uint64_t>(std::time(nullptr)), key, record);
    int err = 0;
    std::string temporary = WriteTemporary(dir, record, sizeof record, err);
    sodium_memzero(record, sizeof record);
    std::string idHex = ToHex(id.data(), id.size());
    // The key file is published before "preferred", so that name never points to a key whose file
    // has yet to appear. If WriteTemporary failed it has set `err` itself; if only publishing
    // failed, the temporary file is still there and must go.
    if (temporary.empty() || (err = PublishNoReplace(dir, temporary, idHex)) != 0) {
        if (!temporary.empty()) {
            unlinkat(dir, temporary.c_str(), 0);
        }
        sodium_free(key);
        return Failure(NTE_BAD_KEY_STATE, "cannot create a key in " + dirPath + ": " + Errno(err));
    }
    std::string line = idHex + "\n";
    temporary =
        WriteTemporary(dir, reinterpret_cast<const unsigned char*>(line.data()), line.size(), err);
    if (!temporary.empty()) {
        err = PublishNoReplace(dir, temporary, kPreferredName);
    }
    if (err != 0) {
        // Nothing can have used the new key yet, so it goes again.
        unlinkat(dir, idHex.c_str(), 0);
        if (!temporary.empty()) {
            unlinkat(dir, temporary.c_str(), 0);
        }
        sodium_free(key);
        // Another process's "preferred" already stands. Success with `lost` set and `out`
        // untouched tells PreferredKey to read it.
        if (err == EEXIST) {
            lost = true;
            return {};
        }
        return Failure(NTE_BAD_KEY_STATE,
                       "cannot create " + dirPath + "/" + kPreferredName + ": " + Errno(err));
    }
    fsync(dir);
    sodium_mprotect_readonly(key);
    // Cached only now that both files stand, so a failed or lost attempt leaves nothing in memory.
    cache.keys[{dirPath, id}] = key;
    cache.preferred[dirPath] = id;
    out.id = id;
    out.key = key;
    return {};
}

} // namespace

// High nibble first: 0x3f gives 63 >> 4 = 3 and 63 & 15 = 15, hence "3f". Key file names and the
// "preferred" line are made with it, so its output must stay what ParseHex accepts.
std::string ToHex(const std::uint8_t* bytes, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string text(size * 2, '0');
    for (std::size_t i = 0; i < size; ++i) {
        text[2 * i] = digits[bytes[i] >> 4];
        text[2 * i + 1] = digits[bytes[i] & 15];
    }
    return text;
}

// Offsets are magic 0, version 4, zeros 6, id 8, creation time 24, key 32 and checksum 64. LoadKey
// reads the same fixed offsets, so the two must change together.
void EncodeKeyFile(const KeyId& id, std::uint64_t created, const unsigned char* key,
                   unsigned char out[kFileSize]) {
    std::memcpy(out, kMagic, sizeof kMagic);
    out[4] = kVersion;
    out[5] = 0;
    out[6] = out[7] = 0;
    std::memcpy(out + 8, id.data(), kIdSize);
    for (int i = 0; i < 8; ++i) {
        // Lowest byte first, whatever the machine's byte order: 0x0102 is stored as 02 01 and six
        // zeros.
        out[24 + i] = static_cast<unsigned char>(created >> (8 * i));
    }
    std::memcpy(out + 32, key, kKeySize);
    Checksum(out, out + kChecksumOffset);
}

std::string StoreDirectory() {
    return DataHome() + "/velmor/protect";
}

// Creates a key only when the "preferred" file is absent; one that breaks a rule is an error and
// is not replaced. The lock is held throughout, so two threads cannot both create a key. Once
// cached, the choice stays until ForgetLoadedKeys, even if the file changes.
Status PreferredKey(MasterKey& out) {
    Cache& cache = LoadedKeys();
    std::lock_guard<std::mutex> lock(cache.mutex);
    auto known = cache.preferred.find(StoreDirectory());
    if (known != cache.preferred.end()) {
        out.id = known->second;
        out.key = cache.keys.at({known->first, known->second});
        return {};
    }
    FileDescriptor dir;
    std::string dirPath;
    Status status = OpenStore(true, dir, dirPath);
    if (!status.ok()) {
        return status;
    }
    const std::string preferredPath = dirPath + "/" + kPreferredName;
    // A lost race costs one round: the next one reads the winner's file. The bound ends the loop
    // if that file keeps vanishing and reappearing.
    for (int attempt = 0; attempt < 3; ++attempt) {
        char line[kPreferredSize];
        bool absent = false;
        status = ReadStoreFile(dir.get(), preferredPath, kPreferredSize,
                               reinterpret_cast<unsigned char*>(line), absent);
        if (!status.ok()) {
            return status;
        }
        if (absent) {
            bool lost = false;
            status = CreateKey(cache, dir.get(), dirPath, out, lost);
            if (!lost) {
                return status;
            }
            continue; // another process made the key: read what it published
        }
        KeyId id;
        if (line[kPreferredSize - 1] != '\n' || !ParseHex(line, kIdSize * 2, id.data())) {
            return Unusable(preferredPath, "does not name a key");
        }
        status = LoadKey(cache, dir.get(), dirPath, id, out, absent);
        if (status.ok() && absent) {
            return Unusable(preferredPath, "names the key " + ToHex(id.data(), id.size()) +
                                               ", whose file is missing");
        }
        if (status.ok()) {
            cache.preferred[dirPath] = id;
        }
        return status;
    }
    return Failure(NTE_BAD_KEY_STATE,
                   "cannot settle on a key in " + dirPath + ": its preferred key keeps changing");
}

// Opens the store with `create` false and turns an absent file into an error, because a new key
// could not open old data.
Status KeyById(const KeyId& id, MasterKey& out) {
    Cache& cache = LoadedKeys();
    std::lock_guard<std::mutex> lock(cache.mutex);
    auto known = cache.keys.find({StoreDirectory(), id});
    if (known != cache.keys.end()) {
        out.id = id;
        out.key = known->second;
        return {};
    }
    FileDescriptor dir;
    std::string dirPath;
    Status status = OpenStore(false, dir, dirPath);
    if (!status.ok()) {
        status.message += ", so the key that protected this data is missing";
        return status;
    }
    bool absent = false;
    status = LoadKey(cache, dir.get(), dirPath, id, out, absent);
    if (status.ok() && absent) {
        return Failure(NTE_BAD_KEY_STATE, "the key " + ToHex(id.data(), id.size()) +
                                              " that protected this data is "
                                              "missing from " +
                                              dirPath +
                                              " (made by another user or on another machine, "
                                              "or the key file was lost)");
    }
    return status;
}

// Frees the key memory too, so a MasterKey obtained earlier must not be used afterwards.
void ForgetLoadedKeys() {
    Cache& cache = LoadedKeys();
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.Clear();
}

} // namespace keystore
