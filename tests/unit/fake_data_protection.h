// A CryptProtectData and LocalFree that record how they are called, linked
// in place of the real ones to test the encoder on its own.
#pragma once

#include "platform/data_protection.h"

#include <vector>

struct FakeProtection {
    // What the next call does.
    BOOL result = TRUE;
    std::vector<BYTE> blob;

    // What the calls saw.
    int protectCalls = 0;
    std::vector<BYTE> input;
    DWORD flags = 0;
    bool optionalArgumentsNull = false;
    int releases = 0;
    const void* handedOut = nullptr;
    const void* released = nullptr;
    std::vector<BYTE> bytesAtRelease;
};

// Reset before every test.
extern FakeProtection g_fake;
