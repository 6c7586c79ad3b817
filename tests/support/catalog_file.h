// Compiled catalogs (gettext's .mo format) for tests: the build's own read
// back, and catalogs made from pairs of texts.
#pragma once

#include <string>
#include <utility>
#include <vector>

// An original and its translation (plural forms joined by NULs).
using CatalogEntry = std::pair<std::string, std::string>;

// The bytes of the catalog the build compiled for `language` ("de", "ru").
std::string BuildCatalog(const std::string& language);

// The entries of a compiled catalog, in the file's order (the header first).
std::vector<CatalogEntry> CatalogEntries(const std::string& mo);

// A compiled catalog of the entries without a hash table: sorted as msgfmt
// sorts them, or in the order given; in this machine's byte order (little
// endian), or with the most significant bytes first.
std::string CompiledCatalogFile(std::vector<CatalogEntry> entries, bool sorted = true,
                                bool bigEndian = false);

// Writes `bytes` as the German catalog of a folder of catalogs made under
// `folder` (<folder>/locale), which it returns; empty if it cannot.
std::string GermanCatalogFolder(const std::string& folder, const std::string& bytes);
