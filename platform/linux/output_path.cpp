// The output file's path walked one part at a time from the root or the
// current folder, without following a link on the way: each part is opened
// from the folder before it with O_NOFOLLOW, and a link is checked, then its
// text takes its place. What is found at the end is the target, whose folder
// stays open for the writing (output_file.cpp).

#include "platform/linux/output_path.h"

#include "platform/messages.h"

#include <cerrno>
#include <climits>
#include <cstddef>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace outputfile {

Problem CannotWrite(const std::string& path, int code) {
    // TRANSLATORS: %s is the output file's name, then the system's reason.
    return Problem::Call(Localized("cannot write '%s': %s"), path, code);
}

namespace {

// As many links as the system's own path lookup follows.
constexpr int kMaxLinks = 40;

// `base` with `name` after it, as a path to show.
std::string Join(const std::string& base, const std::string& name) {
    if (base.empty()) {
        return name;
    }
    return base.back() == '/' ? base + name : base + "/" + name;
}

// The folder `shown` (a path to show) once `part` of a path is entered. Each
// part of `shown` is a folder that was entered, never a link, so ".." takes
// the last part back off as the system's own ".." would.
std::string Enter(const std::string& shown, const std::string& part) {
    if (part == "..") {
        const std::size_t slash = shown.rfind('/');
        const std::string last = slash == std::string::npos ? shown : shown.substr(slash + 1);
        if (shown == "/") {
            return shown;
        }
        if (!shown.empty() && last != "..") {
            return slash == std::string::npos ? "" : shown.substr(0, slash == 0 ? 1 : slash);
        }
    }
    return Join(shown, part);
}

// The parts of a path between its slashes, the last one kept even when it is
// empty (a path that ends in a slash names a folder).
std::vector<std::string> Split(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        const std::size_t slash = path.find('/', from);
        if (slash == std::string::npos) {
            parts.push_back(path.substr(from));
            return parts;
        }
        if (slash > from && path.compare(from, slash - from, ".") != 0) {
            parts.push_back(path.substr(from, slash - from));
        }
        from = slash + 1;
    }
}

// Whether a symbolic link owned by `owner` in a folder with the status
// `folder` may be followed. In a sticky folder that everyone may write to (/tmp), anyone may
// leave a link that leads to a file of the caller's; as the system's
// protected_symlinks rule has it, only a link of the caller's own or of the
// folder's owner is followed there. The rule is applied whatever that
// setting is, since the links are followed here and not by the system.
bool MayFollow(const struct stat& folder, uid_t owner) {
    const mode_t shared = S_ISVTX | S_IWOTH;
    return (folder.st_mode & shared) != shared || owner == geteuid() || owner == folder.st_uid;
}

} // namespace

bool Resolve(const std::string& path, Target& target, Problem& error) {
    if (path.empty()) {
        error = Problem::Words(Localized("the output file's name is empty"));
        return false;
    }
    // Each part is opened from the folder before it without following a
    // link; a link is checked, then its text takes its place.
    std::vector<std::string> parts = Split(path);
    std::string shown = path[0] == '/' ? "/" : "";
    FileDescriptor folder(open(path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    int links = 0;
    // Whether the name to write came from a link, whose target must exist.
    bool linked = false;
    std::size_t next = 0;
    // The part being opened.
    std::size_t at = 0;
    const auto fail = [&](int code) {
        if (linked) {
            error =
                // TRANSLATORS: %s is the output file's name, then the system's
                // reason.
                Problem::Call(Localized("cannot write '%s': it is a symbolic link that cannot be "
                                        "followed: %s"),
                              path, code);
        } else if (code == ENOENT) {
            std::string missing = shown;
            for (std::size_t i = at; i + 1 < parts.size(); ++i) {
                missing = Join(missing, parts[i]);
            }
            // TRANSLATORS: %s is the output file's name, then the folder the
            // file would be made in, then the system's reason.
            error = Problem::Other(
                Localized("cannot write '%s': cannot create a file in '%s': %s"),
                {AsPath(path), AsPath(missing.empty() ? "." : missing), ErrorText(code)});
        } else {
            error = CannotWrite(path, code);
        }
        return false;
    };
    if (folder.get() < 0) {
        return fail(errno);
    }
    struct stat info {};
    while (next < parts.size()) {
        const std::string part = parts[next];
        const bool last = next + 1 == parts.size();
        if (last && (part.empty() || part == "." || part == "..")) {
            return fail(EISDIR);
        }
        at = next++;
        if (part.empty() || part == ".") {
            continue;
        }
        FileDescriptor opened(openat(folder.get(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (opened.get() < 0 || fstat(opened.get(), &info) != 0) {
            const int code = errno;
            if (last && code == ENOENT && !linked) {
                break; // a new file
            }
            return fail(code);
        }
        if (S_ISLNK(info.st_mode)) {
            // A link is read through its folder; the link itself is no
            // longer needed.
            opened = FileDescriptor();
            struct stat held {};
            if (fstat(folder.get(), &held) != 0) {
                return fail(errno);
            }
            if (!MayFollow(held, info.st_uid)) {
                error = Problem::Other(
                    // TRANSLATORS: %s is the output file's name, then the symbolic
                    // link's. A sticky folder that everyone may write to is one as
                    // /tmp.
                    Localized("cannot write '%s': '%s' is a symbolic link that another "
                              "user made in a folder that everyone may write to (as "
                              "/tmp), and such a link is not followed; name the file "
                              "it leads to instead if that is the file meant"),
                    {AsPath(path), AsPath(Join(shown, part))});
                return false;
            }
            if (++links > kMaxLinks) {
                return fail(ELOOP);
            }
            linked = linked || last;
            std::vector<char> text(PATH_MAX + 1);
            const ssize_t length = readlinkat(folder.get(), part.c_str(), text.data(), text.size());
            if (length <= 0 || static_cast<std::size_t>(length) >= text.size()) {
                return fail(length < 0 ? errno : ENAMETOOLONG);
            }
            const std::string leads(text.data(), static_cast<std::size_t>(length));
            std::vector<std::string> rest = Split(leads);
            rest.insert(rest.end(), parts.begin() + static_cast<std::ptrdiff_t>(next), parts.end());
            parts = std::move(rest);
            next = 0;
            if (leads[0] == '/') {
                FileDescriptor root(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (root.get() < 0) {
                    return fail(errno);
                }
                folder = std::move(root);
                shown = "/";
            }
            continue;
        }
        if (last) {
            target.exists = true;
            target.info = info;
            break;
        }
        if (!S_ISDIR(info.st_mode)) {
            return fail(ENOTDIR);
        }
        folder = std::move(opened);
        shown = Enter(shown, part);
    }
    target.folder = std::move(folder);
    target.folderName = shown.empty() ? "." : shown;
    target.name = parts.back();
    if (!target.exists) {
        return true;
    }
    if (S_ISDIR(target.info.st_mode)) {
        error = CannotWrite(path, EISDIR);
        return false;
    }
    if (!S_ISREG(target.info.st_mode)) {
        error = Problem::Other(
            // TRANSLATORS: %s is the output file's name.
            Localized("cannot write '%s': it is not a regular file, which the output "
                      "would replace"),
            {AsPath(path)});
        return false;
    }
    // The file is replaced, not written, but a file its owner made read-only
    // is refused as the shell's ">" would refuse it.
    if (faccessat(target.folder.get(), target.name.c_str(), W_OK, 0) != 0) {
        error = CannotWrite(path, errno);
        return false;
    }
    return true;
}

} // namespace outputfile
