/*
 * Records in g_fake how CryptProtectData and LocalFree are called, and lets a test choose the
 * outcome. A successful call hands out a fresh copy of g_fake.blob, whatever the input; LocalFree
 * copies that buffer's bytes before freeing it, which is how a test sees whether it was wiped.
 * g_handedOutSize carries the length between the two, as LocalFree gets only a pointer.
 */
#include "tests/unit/fake_data_protection.h"

#include <cstdlib>
#include <cstring>

FakeProtection g_fake;

namespace {
std::size_t g_handedOutSize = 0;
}

extern "C" BOOL CryptProtectData(DATA_BLOB* pDataIn, LPCWSTR szDataDescr,
                                 DATA_BLOB* pOptionalEntropy, PVOID pvReserved,
                                 CRYPTPROTECT_PROMPTSTRUCT* pPromptStruct, DWORD dwFlags,
                                 DATA_BLOB* pDataOut) {
    ++g_fake.protectCalls;
    g_fake.input.assign(pDataIn->pbData, pDataIn->pbData + pDataIn->cbData);
    g_fake.flags = dwFlags;
    g_fake.optionalArgumentsNull = szDataDescr == nullptr && pOptionalEntropy == nullptr &&
                                   pvReserved == nullptr && pPromptStruct == nullptr;
    if (g_fake.result != TRUE) {
        return g_fake.result;
    }
    g_handedOutSize = g_fake.blob.size();
    // The extra byte makes an empty blob allocate too, so its pointer can be told from null.
    auto* out = static_cast<BYTE*>(std::malloc(g_handedOutSize + 1));
    if (!g_fake.blob.empty()) {
        std::memcpy(out, g_fake.blob.data(), g_fake.blob.size());
    }
    pDataOut->cbData = static_cast<DWORD>(g_fake.blob.size());
    pDataOut->pbData = out;
    g_fake.handedOut = out;
    return TRUE;
}

extern "C" HLOCAL LocalFree(HLOCAL hMem) {
    ++g_fake.releases;
    g_fake.released = hMem;
    // Only the buffer handed out last has a known size to read.
    if (hMem == g_fake.handedOut) {
        auto* bytes = static_cast<BYTE*>(hMem);
        g_fake.bytesAtRelease.assign(bytes, bytes + g_handedOutSize);
    }
    std::free(hMem);
    return nullptr;
}

extern "C" DWORD GetLastError() {
    return g_fake.result == TRUE ? ERROR_SUCCESS : NTE_BAD_KEY_STATE;
}

Problem ProtectionProblem(DWORD code) {
    return Problem::Words(code == ERROR_SUCCESS ? "no error" : "the fake protection failed");
}
