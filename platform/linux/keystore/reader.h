// Reading a store's files: a key file of the store's kind (checked, and
// opened when asked) and the binding to the login keyring. The one reader of
// both, for the protection calls and the store command alike.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/linux/keystore/key_file.h"
#include "platform/linux/keystore/key_store.h"
#include "platform/linux/private_file.h"

namespace keystore {

// A key's file name (its id in lowercase hex), and back.
std::string IdName(const KeyId& id);
bool ParseId(const char* text, KeyId& id);

// A key file read and checked: its header's fields, what was examined and,
// when it was opened, the master key in guarded memory (read-only).
struct KeyFile {
    KeyId id{};
    std::uint64_t created = 0;
    unsigned version = 0;
    struct stat file {};
    std::shared_ptr<unsigned char> key;
};

// Gives a bound store's wrapping key when one of its keys is opened: fills
// `wrapping` (kWrappingKeySize bytes), or says why it cannot.
using WrappingSource = std::function<std::string(unsigned char* wrapping)>;

// Reads and checks the key file of `id` in the open store directory `dir`
// (at `dirPath`), of the store's kind: format 2 in a store bound to the login
// keyring (`bound`), format 1 otherwise. With `wrapping` it opens the master
// key too, asking `wrapping` for a bound store's key only once the file has
// passed its checks. kRefused comes with the problem, naming the file.
privatefile::ReadOutcome ReadKeyFile(int dir, const std::string& dirPath, const KeyId& id,
                                     const std::optional<StoreId>& bound,
                                     const WrappingSource* wrapping, KeyFile& out,
                                     privatefile::Problem& problem);

// Reads the store's binding in the open store directory `dir`: `bound` is
// set for a store bound to the login keyring and left empty for one that is
// not. A binding file that is there but unusable is a problem.
privatefile::Problem ReadBinding(int dir, const std::string& dirPath,
                                 std::optional<StoreId>& bound);

// "cannot allocate protected memory for a key".
privatefile::Problem NoProtectedMemory();

} // namespace keystore
