/*
 * Wraps the CryptProtectData and CryptUnprotectData calls in byte vectors for the tests, and runs
 * code in many processes at once. The wrappers copy each result and free the library's buffers, so
 * callers own plain vectors. RaceFirstUse joins the two: its children protect and leave their
 * blobs in files, then the parent opens them all with freshly loaded keys.
 */
#include "tests/support/protection.h"

#include "platform/linux/keystore/key_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// The result only borrows the vector's memory, so the vector must outlive the call it is used in.
// The cast is there because DATA_BLOB has no const pointer.
DATA_BLOB BlobOf(const Bytes& bytes) {
    return {static_cast<DWORD>(bytes.size()), const_cast<BYTE*>(bytes.data())};
}

} // namespace

Bytes Protect(const Bytes& data, const Bytes* entropy, DWORD* error, const wchar_t* description) {
    DATA_BLOB in = BlobOf(data);
    DATA_BLOB extra = entropy != nullptr ? BlobOf(*entropy) : DATA_BLOB{};
    DATA_BLOB out{};
    const BOOL made = CryptProtectData(&in, description, entropy != nullptr ? &extra : nullptr,
                                       nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out);
    // Read before anything else can change the last error, and handed out on success as well.
    if (error != nullptr) {
        *error = GetLastError();
    }
    if (!made) {
        return {};
    }
    Bytes blob(out.pbData, out.pbData + out.cbData);
    LocalFree(out.pbData);
    return blob;
}

DWORD Unprotect(const Bytes& blob, Bytes* data, const Bytes* entropy, std::wstring* description) {
    DATA_BLOB in = BlobOf(blob);
    DATA_BLOB extra = entropy != nullptr ? BlobOf(*entropy) : DATA_BLOB{};
    // Starts with values that are deliberately not empty: a call that succeeds without filling
    // them in makes the copy below read from address 1, instead of passing as empty data.
    DATA_BLOB out{7, reinterpret_cast<BYTE*>(1)};
    LPWSTR text = nullptr;
    const BOOL opened = CryptUnprotectData(&in, &text, entropy != nullptr ? &extra : nullptr,
                                           nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out);
    const DWORD error = GetLastError();
    if (!opened) {
        EXPECT_EQ(text, nullptr) << "a failed call handed out a description";
        EXPECT_NE(error, ERROR_SUCCESS) << "a failed call set no error";
        // A failure that set no error is returned as -1, so that callers never take it for
        // success.
        return error == ERROR_SUCCESS ? static_cast<DWORD>(-1) : error;
    }
    if (data != nullptr) {
        data->assign(out.pbData, out.pbData + out.cbData);
    }
    if (description != nullptr) {
        *description = text;
    }
    LocalFree(out.pbData);
    LocalFree(text);
    return error;
}

// Each child blocks reading an empty pipe. Once the parent closes its writing end, the reads meet
// end of file and the bodies run at nearly the same time.
int RaceInProcesses(int count, const std::function<int(int)>& body) {
    int gate[2];
    if (pipe(gate) != 0) {
        ADD_FAILURE() << "cannot make a pipe";
        return 0;
    }
    std::vector<pid_t> children;
    for (int i = 0; i < count; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            // The child's own copy of the writing end would otherwise keep the pipe open, and its
            // read would never return.
            close(gate[1]);
            char c;
            (void)!read(gate[0], &c, 1); // wait until every child is ready
            // Leaves without running the exit handlers or flushing the output buffers inherited
            // from the test process.
            _exit(body(i));
        }
        children.push_back(pid);
    }
    close(gate[0]);
    close(gate[1]); // opens the gate
    int succeeded = 0;
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        // A child ended by a signal counts as failed, like one with a non-zero status.
        succeeded += WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return succeeded;
}

FirstUseRace RaceFirstUse(const std::string& store, const std::string& scratch, int count) {
    const auto text = [](int i) { return Bytes{'r', 'a', 'c', 'e', static_cast<BYTE>(i), 0}; };
    const auto blobPath = [&](int i) { return scratch + "/" + std::to_string(i); };
    FirstUseRace race;
    race.made = RaceInProcesses(count, [&](int i) {
        const Bytes blob = Protect(text(i));
        WriteBytes(blobPath(i), blob);
        return blob.empty() ? 1 : 0;
    });
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(store, error)) {
        race.storeEntries.push_back(entry.path().filename().string());
    }
    // A listing that fails runs the loop above zero times, so the error is reported here.
    EXPECT_FALSE(error) << "cannot list " << store << ": " << error.message();
    // Makes the parent load the keys from the store the children left.
    keystore::ForgetLoadedKeys();
    for (int i = 0; i < count; ++i) {
        Bytes opened;
        race.opened +=
            Unprotect(ReadBytes(blobPath(i)), &opened) == ERROR_SUCCESS && opened == text(i);
    }
    keystore::ForgetLoadedKeys();
    return race;
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), {});
}
