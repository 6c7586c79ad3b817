// Protecting and opening byte vectors through the data-protection calls, and
// running the same work in racing processes: what the tests of the
// protection share.
#pragma once

#include "platform/data_protection.h"

#include <functional>
#include <string>
#include <vector>

using Bytes = std::vector<BYTE>;

// Protects `data` with the given entropy and description; the blob, or an
// empty vector. `error` (when given) receives GetLastError() after the call.
Bytes Protect(const Bytes& data, const Bytes* entropy = nullptr, DWORD* error = nullptr,
              const wchar_t* description = nullptr);

// Opens `blob`: GetLastError() after the call (ERROR_SUCCESS when it opened),
// with the data and the description on success. A failed call must hand out
// no description.
DWORD Unprotect(const Bytes& blob, Bytes* data = nullptr, const Bytes* entropy = nullptr,
                std::wstring* description = nullptr);

// Runs `body(i)` for i in [0, count) in as many child processes, released
// together once all are started; returns how many exited with status 0 (a
// child's status is body's result).
int RaceInProcesses(int count, const std::function<int(int)>& body);

// Writes and reads a file of bytes.
void WriteBytes(const std::string& path, const Bytes& bytes);
Bytes ReadBytes(const std::string& path);
