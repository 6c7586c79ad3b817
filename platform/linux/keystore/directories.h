// Opening the store's directories: every directory from the data home down
// checked against its rules, and on first use made where missing.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/linux/keystore/layout.h"
#include "platform/linux/private_file.h"

namespace keystore {

// The identity and state of the store's directories when they were last
// checked.
struct Chain {
    struct stat dataHome {};
    struct stat velmor {};
    struct stat protect {};
};

// Opens the store directory, checking every directory from the data home
// down; with `made`, makes what is missing and lists what it made. A
// directory of the store that is not there is a problem of kind kAbsent.
// `parent` receives velmor/ and `where` the store's paths when given.
privatefile::Problem OpenStore(std::vector<std::string>* made, privatefile::FileDescriptor& dir,
                               std::string& path, Chain& chain,
                               privatefile::FileDescriptor* parent = nullptr,
                               storelayout::Paths* where = nullptr);

// Opens the existing store (never creating anything), checking every
// directory from the data home down: `dir` is protect/, `parent` velmor/.
// A directory of the store that is not there is a problem of kind kAbsent
// (rather than for a rule one that is there breaks).
privatefile::Problem OpenExistingStore(privatefile::FileDescriptor& parent,
                                       privatefile::FileDescriptor& dir, storelayout::Paths& paths);

// Whether `dir` is still the directory at `path`.
bool StillAt(int dir, const std::string& path);

// Removes the directories a first use made, newest first, when it failed
// before a key was published in them: a failed first use leaves the data home
// as it found it. rmdir removes only what is still empty.
void RemoveMade(const std::vector<std::string>& made);

} // namespace keystore
