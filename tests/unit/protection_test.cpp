// The data-protection stand-in: blobs round-trip, refuse every alteration,
// and the key store is created once and never replaced.

#include "platform/data_protection.h"
#include "platform/hex.h"
#include "platform/linux/keystore/key_store.h"
#include "platform/linux/protected_blob.h"
#include "tests/support/environment.h"
#include "tests/support/protection.h"
#include "tests/support/temp_store.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Fills the buffer from libsodium's generator. Size 0 skips the call, because an empty vector's
// data() may be null; the round-trip test does ask for 0 bytes.
Bytes Random(std::size_t size) {
    Bytes bytes(size);
    if (size != 0) {
        randombytes_buf(bytes.data(), size);
    }
    return bytes;
}

// Every file of a directory tree with its mode and contents, to show that a
// refused store is left exactly as it was.
std::map<std::string, std::string> Snapshot(const std::string& root) {
    // The map is keyed by path, so two snapshots compare equal only if the same entries exist with
    // the same state. The root's own mode is not recorded, nor are owners and times.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        struct stat info {};
        // lstat describes a symbolic link itself and not its target, so a key file swapped for a
        // link shows up as a change.
        lstat(entry.path().c_str(), &info);
        // The state is the mode in decimal, then the link count, then the contents of a regular
        // file. A file of mode 0600 with one name starts with "33152:1", since 0100600 in octal is
        // 33152. The link count reveals a hard link made from outside the tree.
        std::string state = std::to_string(info.st_mode) + ":" + std::to_string(info.st_nlink);
        if (S_ISREG(info.st_mode)) {
            std::ifstream in(entry.path(), std::ios::binary);
            state += std::string(std::istreambuf_iterator<char>(in), {});
        }
        files[entry.path().string()] = state;
    }
    return files;
}

// GoogleTest builds a new fixture object for each test, so each one starts with its own data home
// and no test depends on a store another has made.
class ProtectionTest : public ::testing::Test {
protected:
    TempDataHome home;
};

TEST_F(ProtectionTest, RoundTripsDataWithAndWithoutEntropy) {
    Bytes entropy = Random(20);
    // Size 0 checks that empty data still gives a blob that opens, and 31, 32 and 33 step across a
    // 32-byte boundary.
    for (std::size_t size : {0, 1, 2, 31, 32, 33, 1000, 4096}) {
        // The cast is needed because a braced list in a range-for must have one element type; a
        // bare nullptr beside a Bytes* would not compile.
        for (Bytes* extra : {static_cast<Bytes*>(nullptr), &entropy}) {
            Bytes data = Random(size);
            // Starts at a value other than ERROR_SUCCESS, so the check below passes only if
            // Protect really writes its result here.
            DWORD error = 1;
            Bytes blob = Protect(data, extra, &error, L"a description");
            ASSERT_EQ(error, ERROR_SUCCESS);
            Bytes opened;
            std::wstring description;
            error = Unprotect(blob, &opened, extra, &description);
            ASSERT_EQ(error, ERROR_SUCCESS);
            EXPECT_EQ(opened, data);
            EXPECT_EQ(description, L"a description");
            EXPECT_EQ(error, ERROR_SUCCESS);
        }
    }
}

// Equal sizes show that the length does not vary between calls for the same data, while the
// contents must. Two failed calls that both returned nothing would also be caught, as two empty
// blobs are equal.
TEST_F(ProtectionTest, TheSameDataGivesADifferentBlobEveryTime) {
    DWORD error = 0;
    Bytes first = Protect({'p', 'w', 0}, nullptr, &error);
    Bytes second = Protect({'p', 'w', 0}, nullptr, &error);
    EXPECT_EQ(first.size(), second.size());
    EXPECT_NE(first, second);
}

TEST_F(ProtectionTest, AnAlteredBlobOrTheWrongEntropyIsRefused) {
    Bytes entropy = {1, 2, 3};
    DWORD error = 0;
    Bytes data = {'h', 'u', 'n', 't', 'e', 'r', '2', 0};
    Bytes blob = Protect(data, nullptr, &error);
    Bytes withEntropy = Protect(data, &entropy, &error);
    Bytes otherEntropy = {1, 2, 4};

    // Returns a copy with the lowest bit of one byte inverted, so each case differs from the same
    // good blob by a single bit and the refusal can be put down to that field alone.
    auto flipped = [&](std::size_t at) {
        Bytes copy = blob;
        copy[at] ^= 0x01;
        return copy;
    };
    const struct {
        const char* what;
        Bytes blob;
        Bytes* entropy;
        // The expected code tells two refusals apart. An altered key id names a key the store does
        // not hold, which is a matter of key state; an alteration elsewhere, or entropy that does
        // not match, is invalid data.
        DWORD error;
    } cases[] = {
        {"magic", flipped(blob::kMagicOffset), nullptr, ERROR_INVALID_DATA},
        {"version", flipped(blob::kVersionOffset), nullptr, ERROR_INVALID_DATA},
        {"flags", flipped(blob::kFlagsOffset), nullptr, ERROR_INVALID_DATA},
        {"key id", flipped(blob::kKeyIdOffset), nullptr, NTE_BAD_KEY_STATE},
        {"salt", flipped(blob::kSaltOffset), nullptr, ERROR_INVALID_DATA},
        {"nonce", flipped(blob::kNonceOffset), nullptr, ERROR_INVALID_DATA},
        {"ciphertext", flipped(blob::kHeaderSize + blob::kLengthSize + 2), nullptr,
         ERROR_INVALID_DATA},
        {"tag", flipped(blob.size() - 1), nullptr, ERROR_INVALID_DATA},
        {"truncated by one", Bytes(blob.begin(), blob.end() - 1), nullptr, ERROR_INVALID_DATA},
        {"header only", Bytes(blob.begin(), blob.begin() + blob::kHeaderSize), nullptr,
         ERROR_INVALID_DATA},
        {"empty", Bytes{}, nullptr, ERROR_INVALID_DATA},
        {"extended by one",
         [&] {
             // A byte added after the tag must cause a refusal and not be ignored, so the blob's
             // length has to match exactly what its contents call for.
             Bytes b = blob;
             b.push_back(0);
             return b;
         }(),
         nullptr, ERROR_INVALID_DATA},
        {"entropy where none was used", blob, &entropy, ERROR_INVALID_DATA},
        {"entropy missing", withEntropy, nullptr, ERROR_INVALID_DATA},
        {"other entropy", withEntropy, &otherEntropy, ERROR_INVALID_DATA},
    };
    for (const auto& c : cases) {
        Bytes opened;
        DWORD got = 0;
        got = Unprotect(c.blob, &opened, c.entropy);
        EXPECT_EQ(got, c.error) << c.what;
    }
}

TEST_F(ProtectionTest, ArgumentsItCannotHonourAreRefused) {
    Bytes data = {1};
    // The calls go to CryptProtectData directly because the Protect helper takes its data by value
    // or reference and could not pass a null input or output. The DATA_BLOB only points into
    // `data`, which has to outlive it.
    DATA_BLOB in{static_cast<DWORD>(data.size()), data.data()};
    DATA_BLOB out{};
    EXPECT_FALSE(CryptProtectData(nullptr, nullptr, nullptr, nullptr, nullptr, 0, &out));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // Input and output are both valid here, so the flag is the only possible ground for refusal,
    // and it has an error code of its own.
    EXPECT_FALSE(CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr,
                                  CRYPTPROTECT_LOCAL_MACHINE, &out));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    // Holds only if the arguments are checked before the store is touched: none of the three calls
    // may get as far as creating the directory.
    EXPECT_FALSE(fs::exists(home.store())) << "a refused call must not create a key";
}

TEST_F(ProtectionTest, TheKeyIsCreatedOncePrivatelyAndReused) {
    DWORD error = 0;
    Bytes first = Protect({1}, nullptr, &error);
    // Without this the second Protect could take the key from memory, and the equal key ids
    // checked below would say nothing about the key having been read back from disk.
    keystore::ForgetLoadedKeys(); // as a new process would
    Bytes second = Protect({2}, nullptr, &error);

    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(home.store())) {
        names.push_back(entry.path().filename().string());
    }
    ASSERT_EQ(names.size(), 2u) << "one key file and the preferred file";
    // A key file is named after its id in hexadecimal, and the blob carries the same id in raw
    // bytes; that is how a blob leads back to its key.
    const std::string idHex = hex::Encode(&first[blob::kKeyIdOffset], keystore::kIdSize);
    EXPECT_TRUE(fs::exists(home.store() + "/" + idHex));
    // Compares just the key id field, which runs from its own offset up to the salt. The blobs as
    // a whole differ in any case.
    EXPECT_TRUE(std::equal(first.begin() + blob::kKeyIdOffset, first.begin() + blob::kSaltOffset,
                           second.begin() + blob::kKeyIdOffset));

    struct stat info {};
    stat(home.store().c_str(), &info);
    // The mask drops the file type bits that st_mode also carries, leaving the permissions for
    // owner, group and others.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    stat((home.store() + "/" + idHex).c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, static_cast<off_t>(keyfile::kFileSize));
}

TEST_F(ProtectionTest, AnUnusableStoreIsRefusedAndLeftAsItIs) {
    const std::string store = home.store();
    const std::string outside = home.path() + "/elsewhere";
    // The lambdas in the table capture this by reference. It is empty while the table is built and
    // gets its value in the loop, so a damage function must not run before that assignment.
    std::string key; // the key file of the current case

    // Changes a file's contents through `change` and writes them back to the same file, so its
    // owner and mode stay as they were and the contents are the only thing wrong. It returns true
    // so that a case can pass the result straight on.
    auto rewrite = [](const std::string& path, std::function<void(std::string&)> change) {
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        in.close();
        change(bytes);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        return true;
    };
    const struct {
        const char* what;
        std::function<bool()> damage; // false: cannot be arranged here
        const char* rule;
        // True only where just the preferred file is damaged: a blob names its own key, so opening
        // an old one does not need the preferred file, while making a new one does.
        bool earlierBlobOpens;
    } cases[] = {
        {"key readable by others", [&] { return chmod(key.c_str(), 0644) == 0; }, "(mode 0644)",
         false},
        {"store open to others", [&] { return chmod(store.c_str(), 0755) == 0; }, "(mode 0755)",
         false},
        {"key owned by another user", [&] { return chown(key.c_str(), 4321, 4321) == 0; },
         "owned by user id 4321", false},
        {"key is a hard link", [&] { return link(key.c_str(), outside.c_str()) == 0; },
         "has 2 hard links", false},
        {"key is a symbolic link",
         [&] {
             // The link leads to the very same intact key, so the refusal can only come from the
             // entry being a link and not from anything it contains.
             fs::rename(key, outside);
             fs::create_symlink(outside, key);
             return true;
         },
         "is a symbolic link", false},
        {"key truncated", [&] { return rewrite(key, [](std::string& b) { b.resize(50); }); },
         "has 50 bytes", false},
        {"key bit flipped", [&] { return rewrite(key, [](std::string& b) { b[40] ^= 1; }); },
         "checksum does not match", false},
        {"key is a directory",
         [&] {
             fs::remove(key);
             return fs::create_directory(key);
         },
         "is not a regular file", false},
        {"preferred names nothing",
         [&] { return rewrite(store + "/preferred", [](std::string& b) { b[0] = 'x'; }); },
         "does not name a key", true},
        {"preferred key missing",
         [&] {
             fs::rename(key, outside);
             return true;
         },
         "whose file is missing", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty data home. This also removes the "elsewhere" file an
        // earlier case may have left, which would otherwise make link() or the symbolic link fail.
        fs::remove_all(home.path());
        fs::create_directories(home.path());
        keystore::ForgetLoadedKeys();
        DWORD error = 0;
        // Made while the store is still intact. It serves twice: its key id gives the path of the
        // file to damage, and later it shows whether old data still opens.
        const Bytes earlier = Protect({'o', 'l', 'd', 0}, nullptr, &error);
        ASSERT_FALSE(earlier.empty());
        key = store + "/" + hex::Encode(&earlier[blob::kKeyIdOffset], keystore::kIdSize);
        if (!c.damage()) {
            std::printf("[ SKIPPED  ] %s: cannot be arranged without root\n", c.what);
            continue;
        }
        // Drops the key loaded by the first Protect, so that the calls below have to read the
        // damaged store.
        keystore::ForgetLoadedKeys();
        // Taken after the damage, since the refusal must leave the store as it was found, damage
        // included.
        const auto before = Snapshot(home.path());

        EXPECT_TRUE(Protect({'n', 'e', 'w', 0}, nullptr, &error).empty());
        EXPECT_EQ(error, NTE_BAD_KEY_STATE);
        // The text names a rule and a path that the bare error code cannot carry, so it is asked
        // for before another call on the store is made.
        const std::string message = ProtectionErrorText(error);
        EXPECT_NE(message.find(c.rule), std::string::npos) << message;
        EXPECT_NE(message.find(store), std::string::npos) << message;

        Bytes opened;
        error = Unprotect(earlier, &opened);
        EXPECT_EQ(error == ERROR_SUCCESS, c.earlierBlobOpens);
        if (!c.earlierBlobOpens) {
            EXPECT_EQ(error, NTE_BAD_KEY_STATE);
        }
        // Covers both calls: neither the refused Protect nor the Unprotect may repair, replace or
        // add anything.
        EXPECT_EQ(Snapshot(home.path()), before) << "the store was changed";
    }
}

TEST_F(ProtectionTest, ABlobFromAnotherStoreSaysItsKeyIsMissing) {
    DWORD error = 0;
    const Bytes blob = Protect({'x', 0}, nullptr, &error);
    // From here on the calls look for their store in this second home. Nothing is forgotten in
    // between, so a key loaded from the first store must not be used to open the blob.
    TempDataHome other;
    Bytes opened;
    error = Unprotect(blob, &opened);
    EXPECT_EQ(error, NTE_BAD_KEY_STATE);
    // rfind with position 0 matches only at the start, so a result of 0 means the message begins
    // with this text; the path of the missing store follows it.
    EXPECT_EQ(ProtectionErrorText(error).rfind("the key that protected this data cannot be read: "
                                               "there is no key store at ",
                                               0),
              0u)
        << ProtectionErrorText(error);
    // Called only for its effect of creating a store; the returned blob is of no use. It moves the
    // next Unprotect from "no store" to "a store without this key", which has a message of its
    // own.
    Protect({'y', 0}, nullptr, &error); // the other store now exists, without that key
    error = Unprotect(blob, &opened);
    EXPECT_EQ(error, NTE_BAD_KEY_STATE);
    EXPECT_NE(ProtectionErrorText(error).find("is missing from"), std::string::npos);
}

TEST_F(ProtectionTest, ProcessesRacingOnFirstUseShareOneKey) {
    constexpr int kProcesses = 8;
    // The blobs lie beside the store and not in it, so they do not count among the store's entries
    // below.
    const std::string blobs = home.path() + "/blobs";
    fs::create_directories(blobs);
    const FirstUseRace race = RaceFirstUse(home.store(), blobs, kProcesses);
    EXPECT_EQ(race.made, kProcesses);
    int keyFiles = 0;
    for (const std::string& name : race.storeEntries) {
        // Adds one for each entry not called "preferred", so a temporary file left behind by a
        // process that lost the race would raise the count just as a second key would.
        keyFiles += name != "preferred";
    }
    EXPECT_EQ(keyFiles, 1) << "the store holds one key and nothing else";
    EXPECT_EQ(race.opened, kProcesses);
}

} // namespace

namespace {

// Whether a blob opens for a process that has read nothing from the store yet.
bool OpensInANewProcess(const Bytes& blob) {
    // Forgetting first forces a read from disk. Forgetting again afterwards keeps the key this
    // check loaded from helping whatever the test does next.
    keystore::ForgetLoadedKeys();
    const bool opens = Unprotect(blob) == ERROR_SUCCESS;
    keystore::ForgetLoadedKeys();
    return opens;
}

// Empties the data home and makes a new store in it, as a new process would;
// returns the first blob it made.
Bytes FreshStore(const std::string& dataHome) {
    fs::remove_all(dataHome);
    fs::create_directories(dataHome);
    // The mode that create_directories gives depends on the umask. With a umask of 0002 the home
    // would be writable by its group, and the store in it would be refused before the test had
    // changed anything.
    chmod(dataHome.c_str(), 0700);
    keystore::ForgetLoadedKeys();
    DWORD error = 0;
    return Protect({'f', 0}, nullptr, &error);
}

// The blob must not be empty, as its key id is read without a check; callers first assert that
// Protect succeeded.
std::string KeyPath(const std::string& store, const Bytes& blob) {
    return store + "/" + hex::Encode(&blob[blob::kKeyIdOffset], keystore::kIdSize);
}

// Keeps the set-id and sticky bits as well as the permissions. A path that cannot be examined
// gives 0, which matches none of the modes the tests expect, so a missing file fails the
// comparison.
mode_t ModeOf(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Sets the umask for one scope.
class Umask {
public:
    // umask() sets the new mask and returns the old one, so one call does both. The mask belongs
    // to the whole process, hence the need to put it back on every way out of the scope.
    explicit Umask(mode_t mask) : m_saved(umask(mask)) {}
    ~Umask() { umask(m_saved); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t m_saved;
};

// Runs `body` in a child process as user and group 4321 and returns what it
// returned; false when this process may not change its user.
bool AsAnotherUser(const std::function<std::string()>& body, std::string& result) {
    int channel[2];
    // The user is checked first, so without root no pipe is opened and there is nothing to close
    // on this return.
    if (geteuid() != 0 || pipe(channel) != 0) {
        return false;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(channel[0]);
        // The group has to change before the user: once the process is no longer root it has no
        // right to change its group.
        if (setgid(4321) != 0 || setuid(4321) != 0) {
            _exit(1);
        }
        const std::string text = body();
        // _exit leaves without running exit handlers or flushing output buffers copied from the
        // parent, which would print the test's output twice. A short write counts as a failure, so
        // the parent does not take a cut-off text for the whole.
        _exit(write(channel[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0
                                                                                               : 1);
    }
    // The parent has to close its own copy of the write end, or read() below would never report
    // the end of the input and the loop would hang.
    close(channel[1]);
    char buffer[4096];
    ssize_t got;
    result.clear();
    // The pipe is drained before waitpid: a child with more text than the pipe holds would block
    // in write, and a parent already waiting for it would never read.
    while ((got = read(channel[0], buffer, sizeof buffer)) > 0) {
        result.append(buffer, static_cast<std::size_t>(got));
    }
    close(channel[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

// A process that has used a key keeps checking the store: whatever happens to
// the store between two protections, the string it makes next opens for a
// process that starts afresh, or it makes none and says why.
TEST_F(ProtectionTest, ARunningProcessNeverProtectsWithAKeyTheStoreNoLongerHolds) {
    const std::string store = home.store();
    const std::string velmor = home.path() + "/velmor";
    std::string key;
    const struct {
        const char* what;
        std::function<void()> change;
        const char* refusal; // nullptr: the next protection must succeed
    } cases[] = {
        {"store removed", [&] { fs::remove_all(velmor); }, nullptr},
        {"store moved away", [&] { fs::rename(velmor, home.path() + "/moved"); }, nullptr},
        {"key removed", [&] { fs::remove(key); }, "whose file is missing"},
        {"key open to others", [&] { chmod(key.c_str(), 0644); }, "(mode 0644)"},
        {"store open to others", [&] { chmod(store.c_str(), 0755); }, "(mode 0755)"},
        {"velmor writable by others", [&] { chmod(velmor.c_str(), 0777); },
         "can be written by group or others"},
        {"data home writable by group", [&] { chmod(home.path().c_str(), 0770); },
         "can be written by group or others"},
        {"key damaged in place",
         [&] {
             // Opened for reading and writing, the file is not cut short: one byte at offset 40 is
             // overwritten and the size stays right, so it is the checksum that has to notice.
             std::fstream file(key, std::ios::in | std::ios::out | std::ios::binary);
             file.seekp(40);
             file.put('\x55');
         },
         "checksum does not match"},
        {"preferred names another key",
         [&] {
             // Another process made a store anew in the same place.
             const std::string old = home.path() + "/old";
             fs::rename(velmor, old);
             keystore::ForgetLoadedKeys();
             DWORD ignored = 0;
             Protect({1}, nullptr, &ignored);
             keystore::ForgetLoadedKeys();
             // The store now holds two keys, with the preferred file naming the newer one. Finding
             // the first key's file still present is therefore not enough to tell which key the
             // store prefers.
             fs::copy(old + "/protect/" + fs::path(key).filename().string(), store + "/");
         },
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DWORD error = 0;
        // Making this blob loads the key into the process, which is what gives it something out of
        // date to hold on to once the store changes.
        const Bytes first = FreshStore(home.path());
        ASSERT_FALSE(first.empty());
        key = KeyPath(store, first);
        c.change(); // the process goes on: nothing is forgotten

        const Bytes next = Protect({'b', 0}, nullptr, &error);
        if (c.refusal != nullptr) {
            EXPECT_TRUE(next.empty()) << "protected with a key the store no longer holds";
            EXPECT_EQ(error, NTE_BAD_KEY_STATE);
            EXPECT_NE(ProtectionErrorText(error).find(c.refusal), std::string::npos)
                << ProtectionErrorText(error);
        } else {
            ASSERT_FALSE(next.empty()) << ProtectionErrorText(error);
            // Success alone proves little, since a key kept only in memory would also give a blob.
            // What counts is that the blob opens from what is on disk.
            EXPECT_TRUE(OpensInANewProcess(next)) << "made a string that can never open";
        }
    }
}

TEST_F(ProtectionTest, DirectoriesItMakesArePrivateWhateverTheUmask) {
    // Several of these masks take away the owner's own bits. A directory asked for with 0700 under
    // umask 0277 comes out as 0500, in which an ordinary owner can create nothing, so the mode
    // passed at creation is not enough.
    for (mode_t mask : {0000, 0022, 0077, 0277, 0377, 0400, 0577, 0700, 0777}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        // to_string writes the mask in decimal, so 0022 gives "m18". None of these directories
        // exists yet, which leaves Protect to make the whole chain itself.
        const std::string dataHome = home.path() + "/m" + std::to_string(mask) + "/data/home";
        ScopedEnvironment environment;
        environment.Set("XDG_DATA_HOME", dataHome);
        keystore::ForgetLoadedKeys();
        Bytes blob;
        DWORD error = 0;
        {
            // The mask covers Protect alone. Left in force, it would also shape what the test and
            // later cases create.
            Umask scoped(mask);
            blob = Protect({'u', 0}, nullptr, &error);
        }
        ASSERT_FALSE(blob.empty()) << ProtectionErrorText(error);
        // Climbs from the store to the test's own directory, which is left out. For umask 0022 it
        // visits protect, velmor, home, data and m18, so the parents made on the way are checked
        // too.
        for (std::string dir = dataHome + "/velmor/protect"; dir != home.path();
             dir = fs::path(dir).parent_path().string()) {
            EXPECT_EQ(ModeOf(dir), 0700u) << dir;
        }
        EXPECT_EQ(ModeOf(KeyPath(dataHome + "/velmor/protect", blob)), 0600u);
        EXPECT_TRUE(OpensInANewProcess(blob)) << "a later run cannot use the store";
    }
}

// Whoever could change a directory on the way to the store could move the
// store away and have a new key made in its place: such a store is refused,
// naming the directory, and nothing is changed.
TEST_F(ProtectionTest, EveryDirectoryFromTheDataHomeDownMustBeTrusted) {
    const std::string velmor = home.path() + "/velmor";
    const struct {
        const char* what;
        std::function<bool()> change; // false: cannot be arranged here
        std::string path;
        const char* rule;
        // The advised mode removes only the write bits of group and others and keeps the rest:
        // 1777 becomes 1755, 775 becomes 755 and 730 becomes 710.
        const char* fix; // the mode the message's chmod command sets, when it has one
    } cases[] = {
        {"data home writable by others", [&] { return chmod(home.path().c_str(), 01777) == 0; },
         home.path(), "can be written by group or others (mode 1777)", "1755"},
        {"data home writable by group", [&] { return chmod(home.path().c_str(), 0775) == 0; },
         home.path(), "can be written by group or others", "755"},
        {"velmor writable by group", [&] { return chmod(velmor.c_str(), 0730) == 0; }, velmor,
         "can be written by group or others", "710"},
        {"velmor owned by another user", [&] { return chown(velmor.c_str(), 4321, 4321) == 0; },
         velmor, "is owned by user id 4321", nullptr},
        {"data home owned by another user",
         [&] { return chown(home.path().c_str(), 4321, 4321) == 0; }, home.path(),
         "is owned by user id 4321", nullptr},
        {"velmor is a symbolic link",
         [&] {
             fs::rename(velmor, home.path() + "/real");
             fs::create_directory_symlink(home.path() + "/real", velmor);
             return true;
         },
         velmor, "is not a directory", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DWORD error = 0;
        const Bytes earlier = FreshStore(home.path());
        ASSERT_FALSE(earlier.empty());
        if (!c.change()) {
            std::printf("[ SKIPPED  ] %s: cannot change an owner without root\n", c.what);
            continue;
        }
        keystore::ForgetLoadedKeys();
        const auto before = Snapshot(home.path());
        EXPECT_TRUE(Protect({'n', 0}, nullptr, &error).empty());
        EXPECT_EQ(error, NTE_BAD_KEY_STATE);
        const std::string message = ProtectionErrorText(error);
        // The space after the path matters: without it, a message about the velmor directory would
        // also pass for one about the data home, whose path it begins with.
        EXPECT_EQ(message.rfind(c.path + " ", 0), 0u) << "names the directory: " << message;
        EXPECT_NE(message.find(c.rule), std::string::npos) << message;
        Bytes opened;
        EXPECT_NE(Unprotect(earlier, &opened), ERROR_SUCCESS);
        EXPECT_EQ(Snapshot(home.path()), before) << "the store was changed";
        if (c.fix == nullptr) {
            // No chmod can cure a wrong owner or a link, so the message must not offer one.
            EXPECT_EQ(message.find("(fix:"), std::string::npos) << message;
            continue;
        }
        // The fix, pasted into a shell, makes the store usable again.
        const std::string fix = std::string("chmod ") + c.fix + " '" + c.path + "'";
        // Compares the end of the message: " (fix: " has 7 characters and ")" one, hence the 8.
        // The min keeps the start from wrapping below zero on a shorter message, which would make
        // substr throw.
        EXPECT_EQ(message.substr(message.size() - std::min(message.size(), fix.size() + 8)),
                  " (fix: " + fix + ")")
            << message;
        EXPECT_EQ(std::system(fix.c_str()), 0);
        // Nothing is forgotten before this call, so it also shows that the earlier refusal is not
        // remembered once the directory has been put right.
        EXPECT_EQ(Unprotect(earlier, &opened), ERROR_SUCCESS)
            << ProtectionErrorText(GetLastError());
    }
}

// Root running with a user's HOME (sudo -E) must not leave root's directories
// in that home; a user whose ~/.local belongs to root is told so.
TEST_F(ProtectionTest, NoDirectoryIsMadeInsideAnotherUsersDirectory) {
    const std::string alice = home.path() + "/alice";
    fs::create_directories(alice);
    if (chown(alice.c_str(), 4321, 4321) != 0) {
        GTEST_SKIP() << "cannot give a directory to another user without root";
    }
    ScopedEnvironment environment;
    environment.Set("HOME", alice);
    // With XDG_DATA_HOME unset the store's place is derived from HOME, so the first directory to
    // be made would be .local.
    environment.Unset("XDG_DATA_HOME");
    keystore::ForgetLoadedKeys();
    DWORD error = 0;
    EXPECT_TRUE(Protect({'r', 0}, nullptr, &error).empty());
    EXPECT_EQ(error, NTE_BAD_KEY_STATE);
    const std::string message = ProtectionErrorText(error);
    EXPECT_NE(
        message.find("will not create " + alice + "/.local: " + alice + " belongs to user id 4321"),
        std::string::npos)
        << message;
    EXPECT_TRUE(fs::is_empty(alice)) << "a directory was made in another user's home";

    // The other way round: that user, whose ~/.local root made, hears why.
    fs::create_directories(alice + "/.local");
    // User 4321 must be able to pass through both directories to reach .local; otherwise the child
    // would fail higher up and with a different message.
    chmod(home.path().c_str(), 0755);
    chmod(alice.c_str(), 0755);
    std::string childMessage;
    ASSERT_TRUE(AsAnotherUser(
        [] {
            DWORD childError = 0;
            // Success is returned as a text of its own, so an unexpected success shows up as a
            // mismatch in the parent. An expectation that failed inside the child would not be
            // counted there.
            return Protect({'r', 0}, nullptr, &childError).empty() ? ProtectionErrorText(childError)
                                                                   : std::string("protected");
        },
        childMessage));
    // A home that may not be written, as a service account's: the message
    // says how to keep the store elsewhere.
    EXPECT_EQ(childMessage, "cannot create the directory " + alice +
                                "/.local/share: Permission denied; to keep the key store "
                                "elsewhere, set XDG_DATA_HOME to a directory you may write to");
}

namespace {

// Runs `body` in a child process with a mount namespace of its own, so that
// it may mount over directories without touching anyone else's view; returns
// what the body said went wrong (empty: nothing), or nullopt when this
// process may not make a mount namespace.
std::optional<std::string> InMountNamespace(const std::function<std::string()>& body) {
    int channel[2];
    if (pipe(channel) != 0) {
        return std::nullopt;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(channel[0]);
        // A new namespace alone may still share mount events with the one it was copied from.
        // Marking the whole tree private stops the child's mounts from spreading back to the rest
        // of the system.
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            // A status of its own, apart from the 0 and 1 used below, lets the parent tell "cannot
            // be tried here" from a body that ran and failed.
            _exit(77);
        }
        const std::string text = body();
        _exit(write(channel[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0
                                                                                               : 1);
    }
    close(channel[1]);
    std::string said;
    char buffer[4096];
    ssize_t got;
    while ((got = read(channel[0], buffer, sizeof buffer)) > 0) {
        said.append(buffer, static_cast<std::size_t>(got));
    }
    close(channel[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) {
        return std::nullopt;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        // This is the raw wait status and not the exit code: on Linux a child that exits with 1 is
        // reported as 256.
        return "the child process failed (status " + std::to_string(status) + ")";
    }
    return said;
}

// The mode is set only on the last directory; parents made on the way keep what the umask gives
// them.
void PrivateDirectory(const std::string& path) {
    fs::create_directories(path);
    chmod(path.c_str(), 0700);
}

// Points the link `link` at `target` in one step, as `ln -sfn` + `mv -T` do.
void TurnLink(const std::string& link, const std::string& target) {
    // A symbolic link cannot be created over an existing name, so the new one is made beside it
    // and renamed into place. rename replaces the old link itself, not the directory it points to,
    // and the path is never missing in between.
    const std::string next = link + ".next";
    fs::remove(next);
    fs::create_symlink(target, next);
    fs::rename(next, link);
}

} // namespace

// A running process knows its store by the path its environment names, not by
// the directories it opened: whatever now stands at that path is the store
// the next string is made with, so the string opens for a process that starts
// afresh.
TEST_F(ProtectionTest, TheStoreInUseIsTheOneThePathNamesNow) {
    const std::string root = home.path();
    const struct {
        const char* what;
        const char* dataHome; // below root
        std::function<void()> before;
        std::function<void()> change;
        // True for cases that mount something: those run in a child with a mount namespace of its
        // own, the others in the test process itself.
        bool mounts;
    } cases[] = {
        {"the data home is a link turned to another directory", "link",
         [&] {
             PrivateDirectory(root + "/a");
             PrivateDirectory(root + "/b");
             TurnLink(root + "/link", root + "/a");
         },
         [&] { TurnLink(root + "/link", root + "/b"); }, false},
        {"a directory above the data home is a link turned to another", "up/data",
         [&] {
             PrivateDirectory(root + "/a/data");
             PrivateDirectory(root + "/b/data");
             TurnLink(root + "/up", root + "/a");
         },
         [&] { TurnLink(root + "/up", root + "/b"); }, false},
        {"the data home moved away and a new one made in its place", "a",
         [&] { PrivateDirectory(root + "/a"); },
         [&] {
             fs::rename(root + "/a", root + "/a.old");
             PrivateDirectory(root + "/a");
         },
         false},
        {"another directory mounted over the data home", "a",
         [&] {
             PrivateDirectory(root + "/a");
             PrivateDirectory(root + "/b");
         },
         [&] { mount((root + "/b").c_str(), (root + "/a").c_str(), nullptr, MS_BIND, nullptr); },
         true},
        {"another store mounted over the store", "a",
         [&] {
             PrivateDirectory(root + "/a");
             PrivateDirectory(root + "/b");
             // Builds a complete second store under b, then points the environment back at a and
             // forgets the key, so that the first protections in a start with nothing loaded.
             setenv("XDG_DATA_HOME", (root + "/b").c_str(), 1);
             keystore::ForgetLoadedKeys();
             DWORD ignored = 0;
             Protect({1}, nullptr, &ignored);
             setenv("XDG_DATA_HOME", (root + "/a").c_str(), 1);
             keystore::ForgetLoadedKeys();
         },
         [&] {
             // The path of the store stays the same while its contents become those of b, with a
             // different key. The directories above it are untouched, so only a look at the store
             // itself can tell.
             mount((root + "/b/velmor/protect").c_str(), (root + "/a/velmor/protect").c_str(),
                   nullptr, MS_BIND, nullptr);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& entry : fs::directory_iterator(root)) {
            fs::remove_all(entry.path());
        }
        c.before();
        // Set after before(), which may itself have pointed the variable elsewhere.
        setenv("XDG_DATA_HOME", (root + "/" + c.dataHome).c_str(), 1);
        keystore::ForgetLoadedKeys();
        // Reports by a text, empty for success, so that the same body can run here or in a child
        // that can only send text back.
        const auto run = [&]() -> std::string {
            DWORD error = 0;
            // Two protections: the second uses what the first read.
            if (Protect({'a', 0}, nullptr, &error).empty() ||
                Protect({'a', 0}, nullptr, &error).empty()) {
                return "the first protections failed: " + ProtectionErrorText(error);
            }
            c.change(); // the process goes on: nothing is forgotten
            const Bytes next = Protect({'b', 0}, nullptr, &error);
            if (next.empty()) {
                return "the next protection failed: " + ProtectionErrorText(error);
            }
            return OpensInANewProcess(next) ? "" : "made a string that can never open";
        };
        if (!c.mounts) {
            EXPECT_EQ(run(), "");
            continue;
        }
        const std::optional<std::string> said = InMountNamespace(run);
        if (!said) {
            std::printf("[ SKIPPED  ] %s: this process may not make a mount namespace\n", c.what);
            continue;
        }
        EXPECT_EQ(*said, "");
    }
    // The last case may leave a key loaded from this test's home, and the next test in the process
    // should not begin with it.
    keystore::ForgetLoadedKeys();
}
