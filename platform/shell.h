// Opening a web address in the user's browser: ShellExecuteA.
//
// On Windows this is the shell's own call. Elsewhere the stand-in supports the
// "open" verb for an address and hands it to the desktop's opener as a single
// argument, never through a command interpreter, without waiting for it. As on
// Windows, a result above 32 means success.
#pragma once

#ifdef _WIN32
#include <windows.h>
// (after windows.h, which it needs)
#include <shellapi.h>
// Undoes windows.h's macros (GetClassInfo and others) that clash with the
// toolkit's names, in whatever order the headers come.
#include <wx/msw/winundef.h>
#else
// The handles' struct names are windows.h's own.
// NOLINTBEGIN(bugprone-reserved-identifier)
typedef struct HWND__* HWND;
typedef struct HINSTANCE__* HINSTANCE;
// NOLINTEND(bugprone-reserved-identifier)
typedef const char* LPCSTR;
typedef int INT;

#ifndef SW_SHOW
#define SW_SHOW 5
#endif

extern "C" HINSTANCE ShellExecuteA(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile,
                                   LPCSTR lpParameters, LPCSTR lpDirectory, INT nShowCmd);
#endif
