// Readiness of the store for the next protection, told before anything is
// asked of the user.

#include "platform/store_admin.h"

#include "platform/linux/keystore/admin_store.h"
#include "platform/linux/keystore/directories.h"
#include "platform/linux/keystore/first_use.h"
#include "platform/linux/keystore/key_store.h"
#include "platform/linux/keystore/layout.h"
#include "platform/linux/keystore/reader.h"
#include "platform/linux/login_keyring.h"
#include "platform/linux/private_file.h"
#include "platform/messages.h"

#include <sodium.h>

#include <cstdlib>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace storeadmin {
namespace {

using keystore::StoreId;
using privatefile::FileDescriptor;
using privatefile::Problem;

// `path` with every link and "." or ".." resolved; empty when it is not there.
std::string RealPath(const std::string& path) {
    const std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr),
                                                           &std::free);
    return real ? std::string(real.get()) : std::string();
}

// The folder of `path`, as written: "." for a bare name.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

bool PrepareProtection(Problem& error) {
    if (sodium_init() < 0) {
        error = Problem::Words(Localized("the cryptographic library could not start"));
        return false;
    }
    FileDescriptor velmor;
    FileDescriptor dir;
    storelayout::Paths paths;
    if (Problem problem = keystore::OpenExistingStore(velmor, dir, paths); !problem.ok()) {
        if (problem.kind() != Problem::Kind::kAbsent) {
            error = problem;
            return false;
        }
    } else if (faccessat(dir.get(), storelayout::kPreferredName, F_OK, AT_SYMLINK_NOFOLLOW) == 0) {
        // The key is read (and kept) now: the protection itself then asks
        // nothing more of the store or the keyring.
        keystore::MasterKey key;
        const keystore::Status status = keystore::PreferredKey(key);
        error = status.problem;
        return status.ok();
    } else {
        // A store that holds keys or a binding already is of its kind: its
        // first key is the protection's to decide (and to refuse, saying why).
        Contents contents;
        std::optional<StoreId> bound;
        if (!List(dir.get(), paths.store, contents).ok() || !contents.ids.empty() ||
            !keystore::ReadBinding(dir.get(), paths.store, bound).ok() || bound) {
            return true;
        }
    }
    // A store still to be made is made by the protection, which nothing here
    // makes in advance; a login keyring that would refuse it refuses now.
    std::string why;
    const loginkeyring::Presence presence = loginkeyring::Probe(why);
    error = keystore::NewStoreRefusal(presence, keystore::StoreDirectory(), why);
    return error.ok();
}

bool InStoreFolder(const std::string& path, std::string& folder) {
    const storelayout::Paths paths = storelayout::Below(storelayout::DataHome());
    if (paths.dataHome.empty()) {
        return false;
    }
    // A file that is there is where its links lead; a new one is in the
    // folder its name gives.
    const std::string real = RealPath(path);
    const std::string in = real.empty() ? RealPath(FolderOf(path)) : FolderOf(real);
    if (in.empty()) {
        return false;
    }
    struct Known {
        const std::string& path;
        struct stat info;
        bool there;
    } known[] = {{paths.store, {}, false}, {paths.app, {}, false}};
    for (Known& k : known) {
        k.there = stat(k.path.c_str(), &k.info) == 0;
    }
    // The folder itself or any above it: the program's folder also holds a
    // conversion's leftovers and the stores set aside, kept as they are.
    for (std::string at = in;; at = FolderOf(at)) {
        struct stat here {};
        if (stat(at.c_str(), &here) != 0) {
            return false;
        }
        for (const Known& k : known) {
            if (k.there && k.info.st_dev == here.st_dev && k.info.st_ino == here.st_ino) {
                folder = k.path;
                return true;
            }
        }
        if (at == "/") {
            return false;
        }
    }
}

} // namespace storeadmin
