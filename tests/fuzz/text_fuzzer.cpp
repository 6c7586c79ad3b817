// Fuzzes what happens to a password on its way to a protected string: its
// conversion to the ANSI code page of a locale, and protecting and opening
// those bytes. The first byte picks the locale, from the code-page table and
// its aliases; the rest are 32-bit units, one a character. The top two bits
// of a unit choose how: for half of the values, the rest reduced to the code
// space, so that every plane is reached (surrogates included, which a string
// can hold); for the others, an index into the characters the code page
// holds, or into those it gives more than one byte, which random values would
// almost never hit.
// Aborts when a character's bytes differ from what the code page's table
// gives it alone, or when the opened bytes differ from the protected ones.

#include "platform/ansi.h"
#include "platform/data_protection.h"
#include "platform/linux/code_pages.h"
#include "platform/secure_bytes.h"
#include "tests/support/code_page_reference.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using codepages::kLocaleAliases;
using codepages::kLocaleCodePages;

std::vector<std::string> g_locales;
std::string g_storeRoot;

void RemoveStore() {
    if (!g_storeRoot.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(g_storeRoot, ignored);
    }
}

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "text_fuzzer: %s\n", what.c_str());
    RemoveStore();
    std::abort();
}

// What the code page's table gives one character alone (as Windows converts
// it: a look-alike, '?', or two bytes of '?' for a character beyond the
// Basic Multilingual Plane), read by the tests' own reader of the tables.
std::map<unsigned, ReferenceConversion> g_references;

std::string Reference(unsigned codePage, std::uint32_t code) {
    auto found = g_references.find(codePage);
    if (found == g_references.end()) {
        found = g_references.emplace(codePage, ReferenceConversion(codePage)).first;
        if (!found->second.Opened()) {
            Fail("the tables have no CP" + std::to_string(codePage));
        }
    }
    return found->second(code);
}

// The characters of the Basic Multilingual Plane beyond ASCII that a code
// page holds, and those of them it gives more than one byte.
struct Repertoire {
    std::vector<std::uint32_t> held;
    std::vector<std::uint32_t> multibyte;
};
std::map<unsigned, Repertoire> g_repertoires;

Repertoire RepertoireOf(unsigned codePage) {
    Repertoire repertoire;
    for (std::uint32_t code = 0x80; code < 0x10000; ++code) {
        if (code >= 0xD800 && code <= 0xDFFF) {
            continue;
        }
        const std::string bytes = Reference(codePage, code);
        if (bytes != "?") {
            repertoire.held.push_back(code);
            if (bytes.size() > 1) {
                repertoire.multibyte.push_back(code);
            }
        }
    }
    if (repertoire.held.empty()) {
        Fail("CP" + std::to_string(codePage) + " holds no character beyond ASCII");
    }
    if (repertoire.multibyte.empty()) {
        repertoire.multibyte = repertoire.held;
    }
    return repertoire;
}

std::uint32_t Character(std::uint32_t unit, const Repertoire& repertoire) {
    const std::uint32_t rest = unit & 0x3FFFFFFF;
    switch (unit >> 30) {
    case 2:
        return repertoire.held[rest % repertoire.held.size()];
    case 3:
        return repertoire.multibyte[rest % repertoire.multibyte.size()];
    default:
        return rest % 0x110000;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A key store of its own: nothing here may touch a real user's keys.
    char pattern[] = "/tmp/velmor-text-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        Fail(std::string("cannot make a temporary key store: ") + std::strerror(errno));
    }
    g_storeRoot = pattern;
    setenv("XDG_DATA_HOME", pattern, 1);
    std::atexit(RemoveStore);
    unsetenv("LC_CTYPE");
    unsetenv("LANG");

    for (const auto& entry : kLocaleCodePages) {
        std::string name = entry.language;
        if (entry.territory[0] != 0) {
            name += std::string("_") + entry.territory;
        }
        name += ".UTF-8";
        if (entry.modifier[0] != 0) {
            name += std::string("@") + entry.modifier;
        }
        g_locales.push_back(name);
    }
    for (const auto& alias : kLocaleAliases) {
        g_locales.push_back(alias.alias);
    }
    // And two that the table leaves to the default.
    g_locales.push_back("C.UTF-8");
    g_locales.push_back("kk_KZ.UTF-8");
    g_repertoires.emplace(1252, RepertoireOf(1252));
    for (const auto& entry : kLocaleCodePages) {
        if (g_repertoires.count(entry.codePage) == 0) {
            g_repertoires.emplace(entry.codePage, RepertoireOf(entry.codePage));
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string& locale = g_locales[data[0] % g_locales.size()];
    setenv("LC_ALL", locale.c_str(), 1);
    const unsigned codePage = AnsiCodePage();
    const auto found = g_repertoires.find(codePage);
    if (found == g_repertoires.end()) {
        Fail(locale + " gives CP" + std::to_string(codePage) + ", which is not in the table");
    }
    const Repertoire& repertoire = found->second;

    std::wstring wide;
    std::string expected;
    for (std::size_t i = 1; i + 4 <= size; i += 4) {
        const std::uint32_t unit = static_cast<std::uint32_t>(data[i]) |
                                   static_cast<std::uint32_t>(data[i + 1]) << 8 |
                                   static_cast<std::uint32_t>(data[i + 2]) << 16 |
                                   static_cast<std::uint32_t>(data[i + 3]) << 24;
        const std::uint32_t code = Character(unit, repertoire);
        wide += static_cast<wchar_t>(code);
        expected += Reference(codePage, code);
    }

    SecureBytes plain = ToAnsiCodePage(wxString(wide));
    if (plain.size() != expected.size() ||
        std::memcmp(plain.data(), expected.data(), plain.size()) != 0) {
        Fail(locale + " (CP" + std::to_string(codePage) + "): " + std::to_string(wide.size()) +
             " characters gave " + std::to_string(plain.size()) + " bytes, not the " +
             std::to_string(expected.size()) + " the table gives them one by one");
    }
    if (plain.data()[plain.size()] != 0) {
        Fail(locale + ": the bytes are not followed by a zero byte");
    }

    // The bytes and their terminating zero, as the program protects them.
    DATA_BLOB in{static_cast<DWORD>(plain.size() + 1), plain.data()};
    DATA_BLOB sealed{0, nullptr};
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &sealed)) {
        Fail("CryptProtectData failed: " + ProtectionErrorText(GetLastError()));
    }
    DATA_BLOB opened{0, nullptr};
    if (!CryptUnprotectData(&sealed, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &opened)) {
        Fail("CryptUnprotectData failed on a blob just made: " +
             ProtectionErrorText(GetLastError()));
    }
    if (opened.cbData != in.cbData || std::memcmp(opened.pbData, in.pbData, in.cbData) != 0) {
        Fail("the opened bytes differ from the protected ones");
    }
    WipeMemory(opened.pbData, opened.cbData);
    LocalFree(opened.pbData);
    LocalFree(sealed.pbData);
    return 0;
}
