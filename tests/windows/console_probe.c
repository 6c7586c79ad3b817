/* Runs a program on this console and reports what it left of the console:
 * the input and output code pages and the input mode before and after, and
 * the program's exit status, for the tests under Wine:
 *   console_probe.exe REPORT [--ctrl-c | --ctrl-break] PROGRAM [ARGUMENT...]
 * With --ctrl-c or --ctrl-break the probe waits until the program has turned
 * the console's echo off (it is at its hidden prompt), then sends it that
 * console event. The report is a file, so that the console shows the
 * program's output alone. Exits 2 when the probe itself fails. */
#include <windows.h>

#include <stdio.h>
#include <string.h>
#include <wchar.h>

struct Console {
    UINT input;
    UINT output;
    DWORD mode;
};

static struct Console Read(HANDLE input) {
    struct Console console;
    console.input = GetConsoleCP();
    console.output = GetConsoleOutputCP();
    console.mode = 0;
    if (!GetConsoleMode(input, &console.mode)) {
        console.mode = 0xFFFFFFFF;
    }
    return console;
}

/* Handles the events the probe sends, so that only the program ends. */
static BOOL WINAPI Ignore(DWORD event) {
    (void)event;
    return TRUE;
}

/* Appends `argument` to `line`, quoted as CommandLineToArgvW reads it. */
static void Quote(wchar_t* line, size_t size, const wchar_t* argument) {
    size_t at = wcslen(line);
    if (at > 0 && at + 1 < size) {
        line[at++] = L' ';
    }
    if (at + 1 < size) {
        line[at++] = L'"';
    }
    for (const wchar_t* c = argument; *c != 0; ++c) {
        size_t slashes = 0;
        while (c[slashes] == L'\\') {
            ++slashes;
        }
        /* Backslashes before a quote or the closing quote are doubled. */
        const int doubled = c[slashes] == L'"' || c[slashes] == 0;
        for (size_t k = 0; k < slashes * (doubled ? 2 : 1) && at + 1 < size; ++k) {
            line[at++] = L'\\';
        }
        c += slashes;
        if (*c == 0) {
            break;
        }
        if (*c == L'"' && at + 2 < size) {
            line[at++] = L'\\';
        }
        if (at + 1 < size) {
            line[at++] = *c;
        }
    }
    if (at + 1 < size) {
        line[at++] = L'"';
    }
    line[at] = 0;
}

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        fwprintf(stderr,
                 L"usage: console_probe REPORT [--ctrl-c | --ctrl-break] PROGRAM [ARG...]\n");
        return 2;
    }
    int first = 2;
    DWORD event = 0xFFFFFFFF;
    if (wcscmp(argv[2], L"--ctrl-c") == 0 || wcscmp(argv[2], L"--ctrl-break") == 0) {
        event = wcscmp(argv[2], L"--ctrl-c") == 0 ? CTRL_C_EVENT : CTRL_BREAK_EVENT;
        first = 3;
    }
    static wchar_t line[32768];
    for (int i = first; i < argc; ++i) {
        Quote(line, sizeof line / sizeof line[0], argv[i]);
    }
    HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
    const struct Console before = Read(input);
    SetConsoleCtrlHandler(Ignore, TRUE);

    STARTUPINFOW startup;
    PROCESS_INFORMATION process;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    if (!CreateProcessW(NULL, line, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &process)) {
        fwprintf(stderr, L"console_probe: cannot start the program (error %lu)\n", GetLastError());
        return 2;
    }
    int prompted = 0;
    if (event != 0xFFFFFFFF) {
        /* At most 60 s for the program to reach its prompt. */
        for (int wait = 0; wait < 3000 && !prompted; ++wait) {
            DWORD mode = 0;
            if (GetConsoleMode(input, &mode) && (mode & ENABLE_ECHO_INPUT) == 0) {
                prompted = 1;
            } else if (WaitForSingleObject(process.hProcess, 20) == WAIT_OBJECT_0) {
                break;
            }
        }
        if (prompted) {
            /* To every process of the console: the probe handles it. */
            GenerateConsoleCtrlEvent(event, 0);
        }
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    const struct Console after = Read(input);

    FILE* report = _wfopen(argv[1], L"w");
    if (report == NULL) {
        return 2;
    }
    fprintf(report, "before %u %u %#lx\nafter %u %u %#lx\nprompted %d\nexit %lu\n", before.input,
            before.output, before.mode, after.input, after.output, after.mode, prompted, status);
    return fclose(report) == 0 ? 0 : 2;
}
