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

// What racing first uses of a store made.
struct FirstUseRace {
    int made = 0;   // processes that protected their text
    int opened = 0; // blobs that open, in a new process, to their own process's text
    std::vector<std::string> storeEntries; // the names in the store afterwards
};

// `count` processes, released together on the store of the current data home
// (none yet), each protecting a text of its own; then every blob is opened as
// a process that has read nothing from the store would. `scratch` is an
// existing folder for the blobs, outside the store.
FirstUseRace RaceFirstUse(const std::string& store, const std::string& scratch, int count);

// Writes and reads a file of bytes.
void WriteBytes(const std::string& path, const Bytes& bytes);
Bytes ReadBytes(const std::string& path);
