// Master keys in memory that libsodium guards: pages of their own, kept out
// of swap and core dumps, fenced by guard pages and wiped when freed. A key is
// shared by whoever still uses it and freed with the last of them.
#pragma once

#include <memory>

namespace guardedkey {

// Guarded memory for one master key; null when none can be had.
std::shared_ptr<unsigned char> New();

// A read-only guarded copy of the master key at `bytes`; null when no guarded
// memory can be had.
std::shared_ptr<const unsigned char> CopyOf(const unsigned char* bytes);

// Makes a key read-only once it is filled: a stray write then faults.
void Seal(const std::shared_ptr<unsigned char>& key);

} // namespace guardedkey
