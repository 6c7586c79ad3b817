// The output file through the Windows API: a temporary file beside the
// target, FlushFileBuffers, and MoveFileEx with write-through. The new file
// takes the folder's inherited permissions, as any new file there does.
// Names are UTF-8, as the program's arguments are, and the files are opened
// by their UTF-16 names: never by a look-alike the ANSI code page would make.

#include "platform/output_file.h"

#include "platform/messages.h"
#include "platform/windows/wide_text.h"

#include <windows.h>

namespace {

// The message that the output file cannot be written, for the system's
// reason `code`.
Problem CannotWrite(const std::string& path, DWORD code) {
    // TRANSLATORS: %s is the output file's name, then the system's reason.
    return Problem::Call(Localized("cannot write '%s': %s"), path, static_cast<int>(code),
                         SystemErrorText(code));
}

// The UTF-16 name of `path`, or false with `error` set when the name is not
// text (and so names no file).
bool WideName(const std::string& path, std::wstring& wide, Problem& error) {
    bool exact = false;
    wide = WideFromUtf8(path, &exact);
    if (!exact) {
        error = CannotWrite(path, ERROR_INVALID_NAME);
    }
    return exact;
}

bool CheckTarget(const std::string& path, const std::wstring& wide, Problem& error) {
    if (path.empty()) {
        error = Problem::Words(Localized("the output file's name is empty"));
        return false;
    }
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        // TRANSLATORS: %s is the output file's name.
        error = Problem::Other(Localized("cannot write '%s': it is a folder"), {AsPath(path)});
        return false;
    }
    // Replacing a read-only file would drop the attribute its owner set;
    // it is refused as the command prompt's ">" refuses it.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        error = CannotWrite(path, ERROR_ACCESS_DENIED);
        return false;
    }
    return true;
}

// A new temporary file beside the target, or INVALID_HANDLE_VALUE with
// `error` set.
HANDLE MakeTemporary(const std::string& path, const std::wstring& wide, std::wstring& name,
                     Problem& error) {
    DWORD code = 0;
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        name = wide + L".velmor-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
               std::to_wstring(attempt);
        const HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            return file;
        }
        code = GetLastError();
        if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) {
            break;
        }
    }
    error = CannotWrite(path, code);
    return INVALID_HANDLE_VALUE;
}

// Checks `path` and makes the temporary file beside it: its handle (and in
// `wide` and `name` the target's and the temporary's UTF-16 names), or
// INVALID_HANDLE_VALUE with `error` set.
HANDLE Begin(const std::string& path, std::wstring& wide, std::wstring& name, Problem& error) {
    if (!WideName(path, wide, error) || !CheckTarget(path, wide, error)) {
        return INVALID_HANDLE_VALUE;
    }
    return MakeTemporary(path, wide, name, error);
}

} // namespace

bool CheckOutputFile(const std::string& path, Problem& error) {
    std::wstring wide;
    std::wstring name;
    const HANDLE file = Begin(path, wide, name, error);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(file);
    DeleteFileW(name.c_str());
    return true;
}

bool WriteOutputFile(const std::string& path, const void* data, std::size_t size, Problem& error) {
    std::wstring wide;
    std::wstring name;
    const HANDLE file = Begin(path, wide, name, error);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD code = 0;
    const char* next = static_cast<const char*>(data);
    while (code == 0 && size > 0) {
        const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        DWORD written = 0;
        if (WriteFile(file, next, chunk, &written, nullptr) == 0) {
            code = GetLastError();
        } else {
            next += written;
            size -= written;
        }
    }
    if (code == 0 && FlushFileBuffers(file) == 0) {
        code = GetLastError();
    }
    if (CloseHandle(file) == 0 && code == 0) {
        code = GetLastError();
    }
    bool replacing = false;
    if (code == 0 && MoveFileExW(name.c_str(), wide.c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
        code = GetLastError();
        replacing = true;
    }
    if (code != 0) {
        DeleteFileW(name.c_str());
        // TRANSLATORS: %s is the output file's name, then the system's
        // reason.
        error = replacing ? Problem::Call(Localized("cannot replace '%s': %s"), path,
                                          static_cast<int>(code), SystemErrorText(code))
                          : CannotWrite(path, code);
        return false;
    }
    return true;
}
