// Fuzzes what `velmor-protect unprotect` does with its input: the text is
// parsed as a protected string and opened, against a store that holds the
// key of the committed golden blobs so that inputs can get past the header.

#include "dpapi.h"
#include "key_store.h"
#include "protected_string.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

std::vector<unsigned char> FromHex(const std::string& hex) {
    std::vector<unsigned char> bytes(hex.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<unsigned char>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    }
    return bytes;
}

void Open(std::vector<unsigned char>& blob, DATA_BLOB* entropy) {
    DATA_BLOB in{static_cast<DWORD>(blob.size()), blob.data()};
    DATA_BLOB out{};
    LPWSTR description = nullptr;
    if (CryptUnprotectData(&in, &description, entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                           &out)) {
        LocalFree(out.pbData);
        LocalFree(description);
    } else {
        (void)ProtectionErrorText(GetLastError());
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    namespace fs = std::filesystem;
    char pattern[] = "/tmp/velmor-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::abort();
    }
    setenv("XDG_DATA_HOME", pattern, 1);
    const std::string store = keystore::StoreDirectory();
    fs::create_directories(store);
    chmod(store.c_str(), 0700);
    std::ifstream in(VELMOR_TEST_DATA "/golden/key.hex");
    std::string hex;
    in >> hex;
    const std::vector<unsigned char> record = FromHex(hex);
    const std::string path = store + "/a0a1a2a3a4a5a6a7a8a9aaabacadaeaf";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(record.data()),
               static_cast<std::streamsize>(record.size()));
    chmod(path.c_str(), 0600);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<unsigned char> blob;
    std::string error;
    if (!ParseProtectedString(text, blob, error)) {
        return 0;
    }
    Open(blob, nullptr);
    unsigned char velmor[] = {'v', 'e', 'l', 'm', 'o', 'r'};
    DATA_BLOB entropy{sizeof velmor, velmor};
    Open(blob, &entropy);
    return 0;
}
