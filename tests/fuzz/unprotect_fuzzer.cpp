// Fuzzes what `velmor-protect unprotect` does with its input: the text is
// parsed as a protected string and opened, against a store that holds the
// key of the committed golden blobs so that inputs can get past the header.

#include "platform/data_protection.h"
#include "platform/linux/keystore/key_store.h"
#include "tests/support/golden.h"
#include "tools/protected_string.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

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
    if (!InstallGoldenKey()) {
        std::abort();
    }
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
