// Data protection for the current user, on top of the key store and libsodium.

#include "platform/data_protection.h"

#include "platform/linux/keystore/key_store.h"
#include "platform/linux/protected_blob.h"
#include "platform/messages.h"
#include "platform/secure_bytes.h"

#include <sodium.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>

namespace {

// Each thread keeps its own outcome, so GetLastError and ProtectionProblem have to be called on
// the thread whose call failed, before another call there replaces it.
thread_local DWORD t_lastError = ERROR_SUCCESS;
thread_local Problem t_lastDetail;

// Returns FALSE so that an entry point can record the failure and leave in one statement.
BOOL Fail(DWORD code, Problem detail) {
    t_lastError = code;
    t_lastDetail = std::move(detail);
    return FALSE;
}

BOOL Fail(DWORD code, std::string words) {
    return Fail(code, Problem::Words(std::move(words)));
}

BOOL Succeed() {
    t_lastError = ERROR_SUCCESS;
    // A detail left by an earlier failure must not outlive a success, or ProtectionProblem would
    // still find it.
    if (!t_lastDetail.ok()) {
        t_lastDetail = {};
    }
    return TRUE;
}

// Memory handed to callers, released with LocalFree. The size is kept in
// front of the bytes so that LocalFree can wipe all of them.
constexpr std::uint64_t kAllocationMagic = 0x564d4c4f43414c31ull; // "VMLOCAL1"
// The alignment makes the header's size a multiple of 16, so the bytes after it are as well
// aligned as the header itself.
struct alignas(16) AllocationHeader {
    std::uint64_t magic;
    std::size_t size;
};

// The caller gets the address just past the header, so only LocalFree, which steps back over it,
// can release the memory; plain free would be given the wrong address. A size of 0 still gives a
// pointer that is not null.
void* LocalAllocate(std::size_t size) {
    auto* header = static_cast<AllocationHeader*>(std::malloc(sizeof(AllocationHeader) + size));
    if (header == nullptr) {
        return nullptr;
    }
    header->magic = kAllocationMagic;
    header->size = size;
    return header + 1;
}

// An absent blob becomes zero bytes, so leaving the entropy out and passing an empty one amount to
// the same.
blob::Bytes AsBytes(const DATA_BLOB* data) {
    if (data == nullptr) {
        return {};
    }
    return {data->pbData, data->cbData};
}

// Null passes because the entropy is optional; callers refuse a null input themselves. A null
// pointer with a length above 0 is refused.
bool ValidBlob(const DATA_BLOB* data) {
    return data == nullptr || data->pbData != nullptr || data->cbData == 0;
}

// A wchar_t is 32 bits here, so each element is a whole code point and there are no surrogate
// pairs to join. Null gives an empty string.
std::string ToUtf8(const wchar_t* text) {
    std::string out;
    for (; text != nullptr && *text != 0; ++text) {
        auto c = static_cast<std::uint32_t>(*text);
        // A negative wchar_t turns into a huge unsigned value in the cast above, so this test
        // catches it too.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // U+20AC, for example, becomes E2 82 AC.
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Decodes the description that was stored as UTF-8; it was authenticated, so
// it is well formed unless it was made elsewhere. Bad sequences become U+FFFD.
wchar_t* FromUtf8(const unsigned char* text, std::size_t size) {
    // Each pass of the loop takes at least one byte and writes one character, so `size` characters
    // and the terminator are always enough.
    auto* out = static_cast<wchar_t*>(LocalAllocate((size + 1) * sizeof(wchar_t)));
    if (out == nullptr) {
        return nullptr;
    }
    std::size_t n = 0;
    for (std::size_t i = 0; i < size;) {
        unsigned char lead = text[i];
        // The number of continuation bytes the lead byte asks for; -1 for a byte from 0x80 to
        // 0xBF, which cannot start a sequence.
        int extra = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
        std::uint32_t c = extra == 0   ? lead
                          : extra == 1 ? lead & 0x1F
                          : extra == 2 ? lead & 0x0F
                                       : lead & 0x07;
        // The whole sequence must lie inside the text before its bytes are read. The test for -1
        // comes first, as the cast would make that a huge number.
        bool good = extra >= 0 && i + static_cast<std::size_t>(extra) < size;
        for (int k = 1; good && k <= extra; ++k) {
            good = (text[i + k] & 0xC0) == 0x80;
            c = c << 6 | (text[i + k] & 0x3F);
        }
        out[n++] = good ? static_cast<wchar_t>(c) : static_cast<wchar_t>(0xFFFD);
        // After a bad sequence only its lead byte is skipped, so what follows is still decoded: C3
        // 41 gives U+FFFD, then "A".
        i += good ? static_cast<std::size_t>(extra) + 1 : 1;
    }
    out[n] = 0;
    return out;
}

// Texts of the failures, made only when one happens.
std::string OutOfMemory() {
    return Localized("out of memory");
}

std::string BadArgument() {
    return Localized("an argument is missing or not supported");
}

std::string NoLibrary() {
    return Localized("the cryptographic library could not start");
}

std::string CannotOpen(const std::string& why) {
    // TRANSLATORS: %s is why, a clause whose subject ("it") is the data.
    return Fill(Localized("the data cannot be opened: %s"), {why});
}

} // namespace

// Seals the input and its description under the store's preferred key, which PreferredKey makes if
// the store has none. On failure pDataOut is left as it was; on success the caller owns pbData and
// releases it with LocalFree.
extern "C" BOOL CryptProtectData(DATA_BLOB* pDataIn, LPCWSTR szDataDescr,
                                 DATA_BLOB* pOptionalEntropy, PVOID pvReserved,
                                 CRYPTPROTECT_PROMPTSTRUCT* pPromptStruct, DWORD dwFlags,
                                 DATA_BLOB* pDataOut) {
    if (pDataIn == nullptr || pDataOut == nullptr || !ValidBlob(pDataIn) ||
        !ValidBlob(pOptionalEntropy) || pvReserved != nullptr || pPromptStruct != nullptr) {
        return Fail(ERROR_INVALID_PARAMETER,
                    Localized("a protection argument is missing or not supported"));
    }
    // Tested ahead of the unknown flags, which would otherwise catch this one with a vaguer
    // message.
    if ((dwFlags & CRYPTPROTECT_LOCAL_MACHINE) != 0) {
        return Fail(ERROR_NOT_SUPPORTED, Localized("protection for every user of the machine is "
                                                   "not offered here; only the current user's"));
    }
    if ((dwFlags & ~CRYPTPROTECT_UI_FORBIDDEN) != 0) {
        return Fail(ERROR_INVALID_PARAMETER, Localized("unknown protection flags"));
    }
    // Only a negative result is a failure: libsodium returns 1 when it is already started, so
    // calling this every time is fine.
    if (sodium_init() < 0) {
        return Fail(NTE_BAD_KEY_STATE, NoLibrary());
    }
    const std::string description = ToUtf8(szDataDescr);
    // The result's length goes back in a DWORD, so the overhead and description count against the
    // limit too; an input just under it can be refused.
    const std::size_t size = blob::kOverhead + description.size() + pDataIn->cbData;
    if (description.size() > std::numeric_limits<DWORD>::max() ||
        size > std::numeric_limits<DWORD>::max()) {
        return Fail(ERROR_INVALID_PARAMETER, Localized("the data is too large to protect"));
    }
    // Fetched before the output is allocated, so that a failure here has nothing to release.
    keystore::MasterKey key;
    keystore::Status status = keystore::PreferredKey(key);
    if (!status.ok()) {
        return Fail(NTE_BAD_KEY_STATE, status.problem);
    }
    auto* out = static_cast<unsigned char*>(LocalAllocate(size));
    if (out == nullptr) {
        return Fail(ERROR_NOT_ENOUGH_MEMORY, OutOfMemory());
    }
    // Salt and nonce drawn together: one call to the system's generator.
    unsigned char random[blob::kSaltSize + blob::kNonceSize];
    randombytes_buf(random, sizeof random);
    // The first kSaltSize bytes are the salt and the rest the nonce. Both are new for each call,
    // so protecting the same data twice gives different results.
    blob::Seal(key, random, random + blob::kSaltSize, AsBytes(pOptionalEntropy), description,
               AsBytes(pDataIn), out);
    pDataOut->cbData = static_cast<DWORD>(size);
    pDataOut->pbData = out;
    return Succeed();
}

// The blob's header names its key, so data made under a key that is no longer the preferred one
// still opens while the store holds that key. Unlike CryptProtectData, this never makes a key.
extern "C" BOOL CryptUnprotectData(DATA_BLOB* pDataIn, LPWSTR* ppszDataDescr,
                                   DATA_BLOB* pOptionalEntropy, PVOID pvReserved,
                                   CRYPTPROTECT_PROMPTSTRUCT* pPromptStruct, DWORD dwFlags,
                                   DATA_BLOB* pDataOut) {
    // Cleared before any check, so that after every failure the caller finds null there and not a
    // stale pointer.
    if (ppszDataDescr != nullptr) {
        *ppszDataDescr = nullptr;
    }
    if (pDataIn == nullptr || pDataOut == nullptr || !ValidBlob(pDataIn) ||
        !ValidBlob(pOptionalEntropy) || pvReserved != nullptr || pPromptStruct != nullptr ||
        (dwFlags & ~CRYPTPROTECT_UI_FORBIDDEN) != 0) {
        return Fail(ERROR_INVALID_PARAMETER, BadArgument());
    }
    if (sodium_init() < 0) {
        return Fail(NTE_BAD_KEY_STATE, NoLibrary());
    }
    const blob::Bytes in = AsBytes(pDataIn);
    keystore::KeyId id;
    std::string why;
    if (!blob::ReadHeader(in, id, why)) {
        return Fail(ERROR_INVALID_DATA, CannotOpen(why));
    }
    keystore::MasterKey key;
    keystore::Status status = keystore::KeyById(id, key);
    if (!status.ok()) {
        return Fail(NTE_BAD_KEY_STATE, status.problem);
    }
    // Wiped when released, whatever the outcome.
    SecureBytes plain;
    // The exception becomes an error code, like the failed allocations below, and does not leave a
    // C function.
    try {
        plain = SecureBytes(blob::PlainSize(in));
    } catch (const std::bad_alloc&) {
        return Fail(ERROR_NOT_ENOUGH_MEMORY, OutOfMemory());
    }
    blob::Opened opened;
    // Both failing results have to be ruled out before anything in `opened` is used.
    const blob::OpenResult result =
        blob::Open(key, AsBytes(pOptionalEntropy), in, plain.data(), opened);
    if (result == blob::OpenResult::kAltered) {
        return Fail(ERROR_INVALID_DATA,
                    // TRANSLATORS: why data cannot be opened, after "the data cannot be
                    // opened: "; the extra secret is the optional entropy a program may
                    // protect data with besides the user's key.
                    CannotOpen(Localized("it was changed after it was made (a character altered in "
                                         "copying, say), or it was made with an extra secret that "
                                         "was not given now; copy it again from where it was "
                                         "saved")));
    }
    if (result == blob::OpenResult::kBadLayout) {
        // TRANSLATORS: why data cannot be opened, after "the data cannot be
        // opened: ".
        return Fail(ERROR_INVALID_DATA, CannotOpen(Localized("its layout is wrong")));
    }
    // The data and the description are separate allocations, and the caller releases each with
    // LocalFree.
    auto* data = static_cast<unsigned char*>(LocalAllocate(opened.data.size));
    wchar_t* text = ppszDataDescr != nullptr
                        ? FromUtf8(opened.description.data, opened.description.size)
                        : nullptr;
    // Either allocation may have succeeded alone; LocalFree takes null, so both can be passed to
    // it.
    if (data == nullptr || (ppszDataDescr != nullptr && text == nullptr)) {
        LocalFree(data);
        LocalFree(text);
        return Fail(ERROR_NOT_ENOUGH_MEMORY, OutOfMemory());
    }
    // memcpy must not be given a null pointer even for zero bytes, so empty data skips it.
    if (opened.data.size != 0) {
        std::memcpy(data, opened.data.data, opened.data.size);
    }
    pDataOut->cbData = static_cast<DWORD>(opened.data.size);
    pDataOut->pbData = data;
    if (ppszDataDescr != nullptr) {
        *ppszDataDescr = text;
    }
    return Succeed();
}

// Takes null or a pointer that LocalAllocate gave out, since the magic is read from in front of
// it. Returns null once released, or the handle itself when the magic does not match.
extern "C" HLOCAL LocalFree(HLOCAL hMem) {
    if (hMem == nullptr) {
        return nullptr;
    }
    auto* header = static_cast<AllocationHeader*>(hMem) - 1;
    if (header->magic != kAllocationMagic) {
        t_lastError = ERROR_INVALID_HANDLE;
        return hMem;
    }
    // The size is read before the wipe clears it. sodium_memzero is used because a plain memset
    // just before free may be optimized away.
    sodium_memzero(header, sizeof(AllocationHeader) + header->size);
    std::free(header);
    return nullptr;
}

extern "C" DWORD GetLastError() {
    return t_lastError;
}

// Drops the detail as well, so that ProtectionProblem gives the general text for a code set here.
extern "C" void SetLastError(DWORD dwErrCode) {
    t_lastError = dwErrCode;
    t_lastDetail = {};
}

// The detailed problem is given only for this thread's last code; any other code gets a general
// text, or its number when it has none.
Problem ProtectionProblem(DWORD code) {
    if (code == t_lastError && !t_lastDetail.ok()) {
        return t_lastDetail;
    }
    switch (code) {
    case ERROR_SUCCESS:
        return Problem::Words(Localized("no error"));
    case ERROR_INVALID_DATA:
        return Problem::Words(Localized("the data is not a protected string that opens here"));
    case ERROR_INVALID_PARAMETER:
        return Problem::Words(BadArgument());
    case ERROR_NOT_SUPPORTED:
        return Problem::Words(Localized("the request is not supported"));
    case NTE_BAD_KEY_STATE:
        return Problem::Words(
            Localized("the key that protected the data is missing or cannot be used"));
    default:
        // TRANSLATORS: an error without a text of its own; %s is its number.
        return Problem::Other(Localized("error %s"), {std::to_string(code)});
    }
}
