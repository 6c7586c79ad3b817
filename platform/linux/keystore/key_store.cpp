#include "platform/linux/keystore/key_store.h"

#include "platform/linux/keystore/cache.h"
#include "platform/linux/keystore/directories.h"
#include "platform/linux/keystore/first_use.h"
#include "platform/linux/keystore/layout.h"
#include "platform/linux/keystore/reader.h"
#include "platform/linux/login_keyring.h"
#include "platform/messages.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace keystore {
namespace {

using privatefile::DirectoryLock;
using privatefile::FileDescriptor;
using privatefile::Problem;
using privatefile::Unusable;
using storelayout::kPreferredName;

constexpr std::size_t kPreferredSize = kIdSize * 2 + 1;

Status Failure(Problem problem) {
    return Status{std::move(problem)};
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
        if (Problem problem = OpenStore(&made, dir, dirPath, chain); !problem.ok()) {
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
            if (problem = DecideKind(dir.get(), dirPath, kind); !problem.ok()) {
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
        if (problem = ReadBinding(dir.get(), dirPath, bound); !problem.ok()) {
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
    return failed(
        // TRANSLATORS: %s is the key store's directory.
        Problem::Other(Localized("cannot settle on a key in %s: its preferred key keeps changing"),
                       {AsPath(dirPath)}));
}

} // namespace

std::string StoreDirectory() {
    return storelayout::Below(storelayout::DataHome()).store;
}

Status PreferredKey(MasterKey& out) {
    Cache& cache = LoadedKeys();
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.UseCurrent();
    if (cache.Find(nullptr, out)) {
        return {};
    }
    return ReadPreferred(cache, out);
}

Status KeyById(const KeyId& id, MasterKey& out) {
    Cache& cache = LoadedKeys();
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.UseCurrent();
    if (cache.Find(&id, out)) {
        return {};
    }
    for (int attempt = 0;; ++attempt) {
        cache.StartWatching();
        FileDescriptor dir;
        std::string dirPath;
        Chain chain;
        if (Problem problem = OpenStore(nullptr, dir, dirPath, chain); !problem.ok()) {
            return Failure(problem.Within(
                // TRANSLATORS: %s is what is wrong with the key store, a whole
                // sentence without a full stop.
                Localized("the key that protected this data cannot be read: %s")));
        }
        std::optional<StoreId> bound;
        Problem problem = ReadBinding(dir.get(), dirPath, bound);
        bool absent = false;
        Status status = Failure(problem);
        if (problem.ok()) {
            cache.RememberChain(chain);
            status = LoadKey(cache, dir.get(), dirPath, id, bound, out, absent);
        }
        if ((!status.ok() || absent) && attempt < 2 && !StillAt(dir.get(), dirPath)) {
            // A conversion put another store in its place while this one was
            // read (and may have removed this one's keyring item): read that.
            continue;
        }
        if (status.ok() && absent) {
            return Failure(
                // TRANSLATORS: the first %s is the key's name, the second the key
                // store's directory.
                Problem::Absent(Localized("the key %s that protected this data is missing from %s "
                                          "(made by another user or on another machine, or the "
                                          "key file was lost)"),
                                {IdName(id), AsPath(dirPath)}));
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
