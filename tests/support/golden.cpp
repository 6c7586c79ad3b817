/*
 * Supplies fixed inputs as simple counting byte runs, and puts the committed key file into the
 * current store under the name made from GoldenId(), so that blobs made with that key can be
 * opened there.
 */
#include "tests/support/golden.h"

#include "platform/hex.h"

#include <filesystem>
#include <fstream>

#include <sys/stat.h>

std::string GoldenDirectory() {
    return VELMOR_TEST_DATA "/golden";
}

keystore::KeyId GoldenId() {
    keystore::KeyId id;
    for (std::size_t i = 0; i < id.size(); ++i) {
        id[i] = static_cast<std::uint8_t>(0xA0 + i);
    }
    return id;
}

GoldenInputs::GoldenInputs() {
    for (std::size_t i = 0; i < sizeof key; ++i) {
        key[i] = static_cast<unsigned char>(i);
    }
    for (std::size_t i = 0; i < sizeof salt; ++i) {
        salt[i] = static_cast<unsigned char>(0x10 + i);
    }
    for (std::size_t i = 0; i < sizeof nonce; ++i) {
        nonce[i] = static_cast<unsigned char>(0x40 + i);
    }
}

std::vector<unsigned char> FromHex(const std::string& text) {
    std::vector<unsigned char> bytes;
    std::size_t at = 0;
    // Whatever a failed decoding left behind is cleared, so callers see either the whole value or
    // nothing.
    if (hex::Decode(text.data(), text.size(), bytes, at) != hex::DecodeResult::kDecoded) {
        bytes.clear();
    }
    return bytes;
}

bool InstallGoldenKey() {
    std::ifstream in(GoldenDirectory() + "/key.hex");
    std::string text;
    in >> text;
    const std::vector<unsigned char> file = FromHex(text);
    // A missing key.hex and bad hexadecimal text both arrive here as zero bytes, so this one check
    // covers them too.
    if (file.size() != keyfile::kFileSize) {
        return false;
    }
    const std::string store = keystore::StoreDirectory();
    std::error_code error;
    std::filesystem::create_directories(store, error);
    chmod(store.c_str(), 0700);
    const keystore::KeyId id = GoldenId();
    const std::string path = store + "/" + hex::Encode(id.data(), id.size());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()),
              static_cast<std::streamsize>(file.size()));
    // Closing first writes out what is buffered, so that good() also reports a failure of that
    // last write.
    out.close();
    return out.good() && chmod(path.c_str(), 0600) == 0;
}
