// The data-protection stand-in: blobs round-trip, refuse every alteration,
// and the key store is created once and never replaced.

#include "dpapi.h"
#include "key_store.h"
#include "temp_store.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<BYTE>;

DATA_BLOB BlobOf(Bytes& bytes) {
    return {static_cast<DWORD>(bytes.size()), bytes.data()};
}

// Protects `data`; the blob, or an empty vector with `error` set.
Bytes Protect(Bytes data, DWORD& error, Bytes* entropy = nullptr) {
    DATA_BLOB in = BlobOf(data);
    DATA_BLOB extra = entropy != nullptr ? BlobOf(*entropy) : DATA_BLOB{};
    DATA_BLOB out{};
    if (!CryptProtectData(&in, L"a description", entropy != nullptr ? &extra : nullptr, nullptr,
                          nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        error = GetLastError();
        return {};
    }
    error = GetLastError();
    Bytes blob(out.pbData, out.pbData + out.cbData);
    LocalFree(out.pbData);
    return blob;
}

// Opens `blob`; returns whether it opened, with the data or the error.
bool Unprotect(Bytes blob, Bytes& data, DWORD& error, Bytes* entropy = nullptr,
               std::wstring* description = nullptr) {
    DATA_BLOB in = BlobOf(blob);
    DATA_BLOB extra = entropy != nullptr ? BlobOf(*entropy) : DATA_BLOB{};
    DATA_BLOB out{7, reinterpret_cast<BYTE*>(1)};
    LPWSTR text = nullptr;
    if (!CryptUnprotectData(&in, &text, entropy != nullptr ? &extra : nullptr, nullptr, nullptr,
                            CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        error = GetLastError();
        EXPECT_EQ(text, nullptr);
        return false;
    }
    error = GetLastError();
    data.assign(out.pbData, out.pbData + out.cbData);
    if (description != nullptr) {
        *description = text;
    }
    LocalFree(out.pbData);
    LocalFree(text);
    return true;
}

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
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        struct stat info {};
        lstat(entry.path().c_str(), &info);
        std::string state = std::to_string(info.st_mode) + ":" + std::to_string(info.st_nlink);
        if (S_ISREG(info.st_mode)) {
            std::ifstream in(entry.path(), std::ios::binary);
            state += std::string(std::istreambuf_iterator<char>(in), {});
        }
        files[entry.path().string()] = state;
    }
    return files;
}

class ProtectionTest : public ::testing::Test {
protected:
    TempDataHome home;
};

TEST_F(ProtectionTest, RoundTripsDataWithAndWithoutEntropy) {
    Bytes entropy = Random(20);
    for (std::size_t size : {0, 1, 2, 31, 32, 33, 1000, 4096}) {
        for (Bytes* extra : {static_cast<Bytes*>(nullptr), &entropy}) {
            Bytes data = Random(size);
            DWORD error = 1;
            Bytes blob = Protect(data, error, extra);
            ASSERT_EQ(error, ERROR_SUCCESS);
            Bytes opened;
            std::wstring description;
            ASSERT_TRUE(Unprotect(blob, opened, error, extra, &description)) << error;
            EXPECT_EQ(opened, data);
            EXPECT_EQ(description, L"a description");
            EXPECT_EQ(error, ERROR_SUCCESS);
        }
    }
}

TEST_F(ProtectionTest, TheSameDataGivesADifferentBlobEveryTime) {
    DWORD error = 0;
    Bytes first = Protect({'p', 'w', 0}, error);
    Bytes second = Protect({'p', 'w', 0}, error);
    EXPECT_EQ(first.size(), second.size());
    EXPECT_NE(first, second);
}

TEST_F(ProtectionTest, AnAlteredBlobOrTheWrongEntropyIsRefused) {
    Bytes entropy = {1, 2, 3};
    DWORD error = 0;
    Bytes data = {'h', 'u', 'n', 't', 'e', 'r', '2', 0};
    Bytes blob = Protect(data, error);
    Bytes withEntropy = Protect(data, error, &entropy);
    Bytes otherEntropy = {1, 2, 4};

    auto flipped = [&](std::size_t at) {
        Bytes copy = blob;
        copy[at] ^= 0x01;
        return copy;
    };
    const struct {
        const char* what;
        Bytes blob;
        Bytes* entropy;
        DWORD error;
    } cases[] = {
        {"magic", flipped(0), nullptr, ERROR_INVALID_DATA},
        {"version", flipped(4), nullptr, ERROR_INVALID_DATA},
        {"flags", flipped(6), nullptr, ERROR_INVALID_DATA},
        {"key id", flipped(8), nullptr, NTE_BAD_KEY_STATE},
        {"salt", flipped(24), nullptr, ERROR_INVALID_DATA},
        {"nonce", flipped(40), nullptr, ERROR_INVALID_DATA},
        {"ciphertext", flipped(70), nullptr, ERROR_INVALID_DATA},
        {"tag", flipped(blob.size() - 1), nullptr, ERROR_INVALID_DATA},
        {"truncated by one", Bytes(blob.begin(), blob.end() - 1), nullptr, ERROR_INVALID_DATA},
        {"header only", Bytes(blob.begin(), blob.begin() + 64), nullptr, ERROR_INVALID_DATA},
        {"empty", Bytes{}, nullptr, ERROR_INVALID_DATA},
        {"extended by one",
         [&] {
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
        EXPECT_FALSE(Unprotect(c.blob, opened, got, c.entropy)) << c.what;
        EXPECT_EQ(got, c.error) << c.what;
    }
}

TEST_F(ProtectionTest, ArgumentsItCannotHonourAreRefused) {
    Bytes data = {1};
    DATA_BLOB in = BlobOf(data);
    DATA_BLOB out{};
    EXPECT_FALSE(CryptProtectData(nullptr, nullptr, nullptr, nullptr, nullptr, 0, &out));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr,
                                  CRYPTPROTECT_LOCAL_MACHINE, &out));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_FALSE(fs::exists(home.store())) << "a refused call must not create a key";
}

TEST_F(ProtectionTest, TheKeyIsCreatedOncePrivatelyAndReused) {
    DWORD error = 0;
    Bytes first = Protect({1}, error);
    keystore::ForgetLoadedKeys(); // as a new process would
    Bytes second = Protect({2}, error);

    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(home.store())) {
        names.push_back(entry.path().filename().string());
    }
    ASSERT_EQ(names.size(), 2u) << "one key file and the preferred file";
    const std::string idHex = keystore::ToHex(&first[8], keystore::kIdSize);
    EXPECT_TRUE(fs::exists(home.store() + "/" + idHex));
    EXPECT_TRUE(std::equal(first.begin() + 8, first.begin() + 24, second.begin() + 8));

    struct stat info {};
    stat(home.store().c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    stat((home.store() + "/" + idHex).c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, static_cast<off_t>(keystore::kFileSize));
}

TEST_F(ProtectionTest, AnUnusableStoreIsRefusedAndLeftAsItIs) {
    const std::string store = home.store();
    const std::string outside = home.path() + "/elsewhere";
    std::string key; // the key file of the current case

    auto rewrite = [](const std::string& path, std::function<void(std::string&)> change) {
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        in.close();
        change(bytes);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    };
    const struct {
        const char* what;
        std::function<void()> damage;
        const char* rule;
        bool earlierBlobOpens;
    } cases[] = {
        {"key readable by others", [&] { chmod(key.c_str(), 0644); }, "(mode 0644)", false},
        {"store open to others", [&] { chmod(store.c_str(), 0755); }, "(mode 0755)", false},
        {"key owned by another user", [&] { (void)!chown(key.c_str(), 4321, 4321); },
         "owned by user id 4321", false},
        {"key is a hard link", [&] { (void)!link(key.c_str(), outside.c_str()); },
         "has 2 hard links", false},
        {"key is a symbolic link",
         [&] {
             fs::rename(key, outside);
             fs::create_symlink(outside, key);
         },
         "is a symbolic link", false},
        {"key truncated", [&] { rewrite(key, [](std::string& b) { b.resize(50); }); },
         "has 50 bytes", false},
        {"key bit flipped", [&] { rewrite(key, [](std::string& b) { b[40] ^= 1; }); },
         "checksum does not match", false},
        {"key is a directory",
         [&] {
             fs::remove(key);
             fs::create_directory(key);
         },
         "is not a regular file", false},
        {"preferred names nothing",
         [&] { rewrite(store + "/preferred", [](std::string& b) { b[0] = 'x'; }); },
         "does not name a key", true},
        {"preferred key missing", [&] { fs::rename(key, outside); }, "whose file is missing",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(home.path());
        fs::create_directories(home.path());
        keystore::ForgetLoadedKeys();
        DWORD error = 0;
        const Bytes earlier = Protect({'o', 'l', 'd', 0}, error);
        ASSERT_FALSE(earlier.empty());
        key = store + "/" + keystore::ToHex(&earlier[8], keystore::kIdSize);
        c.damage();
        keystore::ForgetLoadedKeys();
        const auto before = Snapshot(home.path());

        EXPECT_TRUE(Protect({'n', 'e', 'w', 0}, error).empty());
        EXPECT_EQ(error, NTE_BAD_KEY_STATE);
        const std::string message = ProtectionErrorText(error);
        EXPECT_NE(message.find(c.rule), std::string::npos) << message;
        EXPECT_NE(message.find(store), std::string::npos) << message;

        Bytes opened;
        EXPECT_EQ(Unprotect(earlier, opened, error), c.earlierBlobOpens);
        if (!c.earlierBlobOpens) {
            EXPECT_EQ(error, NTE_BAD_KEY_STATE);
        }
        EXPECT_EQ(Snapshot(home.path()), before) << "the store was changed";
    }
}

TEST_F(ProtectionTest, ABlobFromAnotherStoreSaysItsKeyIsMissing) {
    DWORD error = 0;
    const Bytes blob = Protect({'x', 0}, error);
    TempDataHome other;
    Bytes opened;
    EXPECT_FALSE(Unprotect(blob, opened, error));
    EXPECT_EQ(error, NTE_BAD_KEY_STATE);
    EXPECT_NE(ProtectionErrorText(error).find("missing"), std::string::npos);
    Protect({'y', 0}, error); // the other store now exists, without that key
    EXPECT_FALSE(Unprotect(blob, opened, error));
    EXPECT_EQ(error, NTE_BAD_KEY_STATE);
    EXPECT_NE(ProtectionErrorText(error).find("is missing from"), std::string::npos);
}

TEST_F(ProtectionTest, ProcessesRacingOnFirstUseShareOneKey) {
    constexpr int kProcesses = 8;
    std::vector<pid_t> children;
    const std::string blobs = home.path() + "/blobs";
    fs::create_directories(blobs);
    for (int i = 0; i < kProcesses; ++i) {
        pid_t pid = fork();
        if (pid == 0) {
            DWORD error = 0;
            Bytes blob = Protect({'r', 'a', 'c', 'e', 0}, error);
            std::ofstream(blobs + "/" + std::to_string(i), std::ios::binary)
                .write(reinterpret_cast<const char*>(blob.data()),
                       static_cast<std::streamsize>(blob.size()));
            _exit(blob.empty() ? 1 : 0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    int keyFiles = 0;
    for (const auto& entry : fs::directory_iterator(home.store())) {
        keyFiles += entry.path().filename() != "preferred";
    }
    EXPECT_EQ(keyFiles, 1);
    keystore::ForgetLoadedKeys();
    for (int i = 0; i < kProcesses; ++i) {
        std::ifstream in(blobs + "/" + std::to_string(i), std::ios::binary);
        Bytes blob((std::istreambuf_iterator<char>(in)), {});
        Bytes opened;
        DWORD error = 0;
        EXPECT_TRUE(Unprotect(blob, opened, error)) << i;
        EXPECT_EQ(opened, (Bytes{'r', 'a', 'c', 'e', 0}));
    }
}

} // namespace
