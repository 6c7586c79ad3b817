// Data protection for the current user: CryptProtectData and its companions.
//
// On Windows these are the system's own calls. Elsewhere the names below are
// provided by the stand-in in linux/, which keeps the same contract: the
// output blob belongs to the caller and is released with LocalFree, a failure
// returns FALSE, leaves nothing to release and sets the last error.
#pragma once

#include <string>

#include "platform/problem.h"

#ifdef _WIN32
#include <windows.h>
// (after windows.h, which it needs)
#include <wincrypt.h>
// Undoes windows.h's macros (GetClassInfo and others) that clash with the
// toolkit's names, in whatever order the headers come.
#include <wx/msw/winundef.h>
#else
#include <cstdint>
#include <cwchar>

typedef int BOOL;
typedef std::uint32_t DWORD;
typedef unsigned char BYTE;
typedef void* PVOID;
typedef void* HLOCAL;
typedef const wchar_t* LPCWSTR;
typedef wchar_t* LPWSTR;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

struct DATA_BLOB {
    DWORD cbData;
    BYTE* pbData;
};

// Prompting is never offered here; the structure is only ever passed as null.
struct CRYPTPROTECT_PROMPTSTRUCT;

constexpr DWORD CRYPTPROTECT_UI_FORBIDDEN = 0x1;
constexpr DWORD CRYPTPROTECT_LOCAL_MACHINE = 0x4;

constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_INVALID_DATA = 13;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD NTE_BAD_KEY_STATE = 0x8009000B;

extern "C" {
BOOL CryptProtectData(DATA_BLOB* pDataIn, LPCWSTR szDataDescr, DATA_BLOB* pOptionalEntropy,
                      PVOID pvReserved, CRYPTPROTECT_PROMPTSTRUCT* pPromptStruct, DWORD dwFlags,
                      DATA_BLOB* pDataOut);
BOOL CryptUnprotectData(DATA_BLOB* pDataIn, LPWSTR* ppszDataDescr, DATA_BLOB* pOptionalEntropy,
                        PVOID pvReserved, CRYPTPROTECT_PROMPTSTRUCT* pPromptStruct, DWORD dwFlags,
                        DATA_BLOB* pDataOut);
HLOCAL LocalFree(HLOCAL hMem);
DWORD GetLastError();
void SetLastError(DWORD dwErrCode);
}
#endif

// What made the last protection on this thread fail with `code`, for people:
// what failed and why (a key file's path and the rule it breaks, say), or the
// system's text for the code. It never contains protected or unprotected data.
Problem ProtectionProblem(DWORD code);

// The same in one sentence, every path in full.
inline std::string ProtectionErrorText(DWORD code) {
    return ProtectionProblem(code).Text();
}
