// The committed golden data (tests/data/golden): a key file and blobs made
// once with a fixed key, salt and nonce, which every later version must still
// open with the same outcome.
#pragma once

#include "platform/linux/keystore/key_store.h"
#include "platform/linux/protected_blob.h"

#include <string>
#include <vector>

// The folder that holds key.hex and blobs.txt.
std::string GoldenDirectory();

// The id the golden key file carries (a0 a1 ... af).
keystore::KeyId GoldenId();

// The fixed key, salt and nonce the golden blobs were made with.
struct GoldenInputs {
    unsigned char key[keystore::kKeySize];
    unsigned char salt[blob::kSaltSize];
    unsigned char nonce[blob::kNonceSize];
    GoldenInputs();
};

// Bytes from hexadecimal text (empty for text that is not hexadecimal).
std::vector<unsigned char> FromHex(const std::string& text);

// Puts the committed golden key file into the current store, making the store
// if needed. Returns false when the key file cannot be read or written.
bool InstallGoldenKey();
