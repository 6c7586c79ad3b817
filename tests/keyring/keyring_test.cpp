// The key store where a login keyring runs. Started by test_keyring.py inside
// a D-Bus session of its own with an unlocked gnome-keyring; each test runs in
// a process of its own (a process that has used the bus cannot fork children
// that use it).

#include "platform/data_protection.h"
#include "platform/linux/keystore/key_file.h"
#include "platform/linux/keystore/key_store.h"
#include "platform/linux/keystore/layout.h"
#include "platform/linux/keystore/reader.h"
#include "platform/store_admin.h"
#include "tests/support/golden.h"
#include "tests/support/protection.h"
#include "tests/support/temp_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One line of blobs.txt. The outcome is the word that Outcome() has to give for the blob; entropy
// and data are empty where the file has "-".
struct Golden {
    std::string name;
    std::string outcome;
    Bytes entropy;
    Bytes data;
    Bytes blob;
};

// An empty column needs the mark "-", because reading with >> skips blanks and would take the next
// column in its place.
Bytes Field(const std::string& text) {
    return text == "-" ? Bytes() : FromHex(text);
}

// A file that cannot be opened gives an empty list and no error, so a caller has to check the
// number of cases itself.
std::vector<Golden> ReadGolden() {
    std::ifstream in(GoldenDirectory() + "/blobs.txt");
    std::vector<Golden> cases;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        std::string entropy, description, data, blob;
        Golden g;
        // The description is read only to keep the later columns in step, and is then dropped. No
        // column may contain a blank.
        fields >> g.name >> g.outcome >> entropy >> description >> data >> blob;
        g.entropy = Field(entropy);
        g.data = Field(data);
        g.blob = Field(blob);
        cases.push_back(g);
    }
    return cases;
}

// Turns an error into the word blobs.txt uses for it. Any other code becomes its decimal number,
// which matches no such word and shows up in the failure message.
std::string Outcome(DWORD error) {
    return error == ERROR_SUCCESS        ? "opens"
           : error == ERROR_INVALID_DATA ? "invalid-data"
           : error == NTE_BAD_KEY_STATE  ? "bad-key"
                                         : std::to_string(error);
}

// Every golden blob has its committed outcome, and every fresh one opens to
// its data.
void ExpectAllOpen(const std::vector<Golden>& golden, const std::vector<Bytes>& fresh) {
    // Loaded keys are dropped so that the blobs are opened from the key files as they stand now,
    // not with keys kept from before a conversion.
    keystore::ForgetLoadedKeys();
    for (const Golden& g : golden) {
        SCOPED_TRACE(g.name);
        Bytes data;
        const DWORD error = Unprotect(g.blob, &data, g.entropy.empty() ? nullptr : &g.entropy);
        EXPECT_EQ(Outcome(error), g.outcome) << ProtectionErrorText(error);
        // Unprotect leaves data untouched when it fails, so there is something to compare only for
        // blobs that open.
        if (g.outcome == "opens") {
            EXPECT_EQ(data, g.data);
        }
    }
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        Bytes data;
        const DWORD error = Unprotect(fresh[i], &data);
        EXPECT_EQ(error, ERROR_SUCCESS) << "fresh blob " << i << ": " << ProtectionErrorText(error);
        // The expected data follows from the position: fresh[2] must have been made from 'f', '2',
        // 0. Callers therefore append in that order, and the single digit allows ten blobs at
        // most.
        EXPECT_EQ(data, Bytes({'f', static_cast<BYTE>('0' + i), 0}));
    }
}

// The sizes of the store's key files, and whether it has a binding.
std::multiset<std::uintmax_t> KeyFileSizes(const std::string& store, bool& bound) {
    // A multiset keeps equal sizes apart, so comparing it checks the number of key files as well
    // as their kind.
    std::multiset<std::uintmax_t> sizes;
    bound = false;
    for (const auto& entry : fs::directory_iterator(store)) {
        const std::string name = entry.path().filename().string();
        if (name == storelayout::kBindingName) {
            bound = true;
        } else if (name.size() == 32) {
            // Key files are known by their 32-character names, two hexadecimal digits for each of
            // the 16 bytes of an id.
            sizes.insert(entry.file_size());
        }
    }
    return sizes;
}

// The children share no memory with the test, so each leaves its blob in a file named after its
// number. Expecting a single size means that a second key file, left by a process that lost the
// race, fails the test.
TEST(KeyringTest, RacingFirstUsesMakeOneLoginBoundKey) {
    TempDataHome home;
    const std::string blobs = home.path() + "/blobs";
    fs::create_directories(blobs);
    // No D-Bus in this process before the children are made.
    const int made = RaceInProcesses(64, [&](int i) {
        const Bytes blob = Protect({'r', static_cast<BYTE>(i), 0});
        WriteBytes(blobs + "/" + std::to_string(i), blob);
        // This becomes the child's exit status, and RaceInProcesses counts only zero as a success.
        return blob.empty() ? 1 : 0;
    });
    EXPECT_EQ(made, 64);
    bool bound = false;
    EXPECT_EQ(KeyFileSizes(home.store(), bound),
              std::multiset<std::uintmax_t>({keyfile::kWrappedFileSize}));
    EXPECT_TRUE(bound);
    int opened = 0;
    for (int i = 0; i < 64; ++i) {
        Bytes data;
        // Adds one only if the blob opens and also holds the bytes of its own child, so a mixed-up
        // blob is not counted.
        opened += Unprotect(ReadBytes(blobs + "/" + std::to_string(i)), &data) == ERROR_SUCCESS &&
                  data == Bytes({'r', static_cast<BYTE>(i), 0});
    }
    EXPECT_EQ(opened, 64);
    std::printf("[ figure   ] 64 racing first uses: %d protected, %d opened, one wrapped key\n",
                made, opened);
}

TEST(KeyringTest, ConversionBothWaysKeepsEveryStringOpening) {
    TempDataHome home;
    const std::vector<Golden> golden = ReadGolden();
    // Without this, an unreadable blobs.txt would let ExpectAllOpen pass with no golden case
    // tried.
    ASSERT_GE(golden.size(), 8u);
    // A store made before: the golden key, then a key of the same kind that
    // new strings use (a store that holds keys is never bound silently).
    ASSERT_TRUE(InstallGoldenKey());
    std::vector<Bytes> fresh;
    fresh.push_back(Protect({'f', '0', 0}));
    ASSERT_FALSE(fresh.back().empty()) << ProtectionErrorText(GetLastError());
    bool bound = true;
    // KeyFileSizes also sets bound, so this comparison has to come before the check of bound.
    EXPECT_EQ(KeyFileSizes(home.store(), bound),
              std::multiset<std::uintmax_t>({keyfile::kFileSize, keyfile::kFileSize}));
    EXPECT_FALSE(bound);
    ExpectAllOpen(golden, fresh);

    std::string report;
    Problem error;
    ASSERT_EQ(storeadmin::BindToLogin(report, error), storeadmin::Outcome::kDone) << error.Text();
    EXPECT_EQ(
        KeyFileSizes(home.store(), bound),
        std::multiset<std::uintmax_t>({keyfile::kWrappedFileSize, keyfile::kWrappedFileSize}));
    EXPECT_TRUE(bound);
    EXPECT_FALSE(fs::exists(home.path() + "/velmor/.protect-convert"));
    fresh.push_back(Protect({'f', '1', 0}));
    ExpectAllOpen(golden, fresh);

    ASSERT_EQ(storeadmin::UnbindFromLogin(report, error), storeadmin::Outcome::kDone)
        << error.Text();
    // Two files again, although a blob was protected while the store was bound: that blob used a
    // key already there and added none.
    EXPECT_EQ(KeyFileSizes(home.store(), bound),
              std::multiset<std::uintmax_t>({keyfile::kFileSize, keyfile::kFileSize}));
    EXPECT_FALSE(bound);
    fresh.push_back(Protect({'f', '2', 0}));
    ExpectAllOpen(golden, fresh);
    // The golden key file is again exactly the committed one.
    std::ifstream in(GoldenDirectory() + "/key.hex");
    std::string text;
    in >> text;
    const keystore::KeyId id = GoldenId();
    EXPECT_EQ(ReadBytes(home.store() + "/" + keystore::IdName(id)), FromHex(text));
}

// Flips one bit in each byte of the file in turn, and each change must give NTE_BAD_KEY_STATE. Any
// other error leaves the count short of the file's size.
TEST(KeyringTest, AChangedByteOfAWrappedKeyFileIsRefused) {
    TempDataHome home;
    const Bytes blob = Protect({'x', 0});
    ASSERT_FALSE(blob.empty()) << ProtectionErrorText(GetLastError());
    std::string name;
    for (const auto& entry : fs::directory_iterator(home.store())) {
        if (entry.path().filename().string().size() == 32) {
            name = entry.path().string();
        }
    }
    const Bytes original = ReadBytes(name);
    // Makes sure the loop below works on a wrapped key file and not on a plain one.
    ASSERT_EQ(original.size(), keyfile::kWrappedFileSize);
    int refused = 0;
    for (std::size_t at = 0; at < original.size(); ++at) {
        Bytes changed = original;
        changed[at] ^= 0x01;
        fs::remove(name);
        WriteBytes(name, changed);
        // The file was made anew, so its mode came from the umask; it is set to 0600, as
        // InstallGoldenKey does.
        fs::permissions(name, fs::perms::owner_read | fs::perms::owner_write);
        // A key still in memory could open the blob without the changed file being read.
        keystore::ForgetLoadedKeys();
        refused += Unprotect(blob) == NTE_BAD_KEY_STATE;
    }
    EXPECT_EQ(refused, static_cast<int>(original.size()));
    // With the original bytes written back the same way, the blob must open again, which shows
    // that the changed byte caused the refusals and not the rewriting.
    fs::remove(name);
    WriteBytes(name, original);
    fs::permissions(name, fs::perms::owner_read | fs::perms::owner_write);
    keystore::ForgetLoadedKeys();
    EXPECT_EQ(Unprotect(blob), static_cast<DWORD>(ERROR_SUCCESS));
}

} // namespace
