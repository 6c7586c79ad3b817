/* Looks at a top-level window as Windows keeps it, for the tests under Wine:
 *   window_probe.exe place TITLE    where the window is and the work area of
 *                                   its display: "window L T R B", "work L T R B"
 *   window_probe.exe shrink TITLE   asks the window to be 40 pixels narrower
 *                                   and lower, and prints "window L T R B" after
 *   window_probe.exe focus TITLE    the control with the keyboard focus: its
 *                                   id, class, first visible line, line count
 *                                   and whole text
 *   window_probe.exe events TITLE MS  the accessibility events the window's
 *                                   process raises for MS milliseconds, one a
 *                                   line: kind, control id and the control's
 *                                   text just after ("ready" once the hook is
 *                                   set)
 * Texts are printed in UTF-8, with line breaks written as "\n". Exits 1 when
 * there is no such window. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifndef EVENT_OBJECT_LIVEREGIONCHANGED
#define EVENT_OBJECT_LIVEREGIONCHANGED 0x8019
#endif

/* The control's whole text, line breaks as "\n": asked of the control
 * itself, which keeps an edit control's text. */
static void PrintText(HWND control) {
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(control, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &answer)) {
        printf("<no answer>");
        return;
    }
    int length = (int)answer;
    wchar_t* text = calloc((size_t)length + 1, sizeof *text);
    char* utf8 = calloc((size_t)length * 4 + 1, 1);
    if (text == NULL || utf8 == NULL) {
        free(text);
        free(utf8);
        printf("<no memory>");
        return;
    }
    SendMessageTimeoutW(control, WM_GETTEXT, (WPARAM)length + 1, (LPARAM)text, SMTO_ABORTIFHUNG,
                        5000, &answer);
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, length * 4 + 1, NULL, NULL);
    for (const char* c = utf8; *c; ++c) {
        if (*c == '\r' && c[1] == '\n') {
            continue;
        }
        if (*c == '\r' || *c == '\n') {
            printf("\\n");
        } else {
            putchar(*c);
        }
    }
    free(text);
    free(utf8);
}

/* Events as they come; they are printed outside the hook, since asking a
 * control for its text lets the next event in. */
static struct {
    DWORD event;
    HWND window;
} g_events[4096];
static size_t g_eventCount;

static void CALLBACK OnEvent(HWINEVENTHOOK hook, DWORD event, HWND window, LONG object, LONG child,
                             DWORD thread, DWORD time) {
    (void)hook;
    (void)thread;
    (void)time;
    if (window != NULL && object == OBJID_CLIENT && child == CHILDID_SELF &&
        g_eventCount < sizeof g_events / sizeof g_events[0]) {
        g_events[g_eventCount].event = event;
        g_events[g_eventCount].window = window;
        ++g_eventCount;
    }
}

static int Events(HWND window, DWORD ms) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    HWINEVENTHOOK hooks[2] = {
        SetWinEventHook(EVENT_OBJECT_NAMECHANGE, EVENT_OBJECT_VALUECHANGE, NULL, OnEvent, process,
                        0, WINEVENT_OUTOFCONTEXT),
        SetWinEventHook(EVENT_OBJECT_LIVEREGIONCHANGED, EVENT_OBJECT_LIVEREGIONCHANGED, NULL,
                        OnEvent, process, 0, WINEVENT_OUTOFCONTEXT),
    };
    if (hooks[0] == NULL || hooks[1] == NULL) {
        fprintf(stderr, "SetWinEventHook failed (%lu)\n", GetLastError());
        return 1;
    }
    printf("ready\n");
    fflush(stdout);
    const DWORD start = GetTickCount();
    size_t printed = 0;
    while (GetTickCount() - start < ms) {
        MsgWaitForMultipleObjects(0, NULL, FALSE, 50, QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, NULL, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&message);
        }
        for (; printed < g_eventCount; ++printed) {
            const DWORD event = g_events[printed].event;
            const char* kind = event == EVENT_OBJECT_LIVEREGIONCHANGED ? "liveregion"
                               : event == EVENT_OBJECT_VALUECHANGE     ? "value"
                               : event == EVENT_OBJECT_NAMECHANGE      ? "name"
                                                                       : "other";
            printf("%s %d ", kind, GetDlgCtrlID(g_events[printed].window));
            PrintText(g_events[printed].window);
            printf("\n");
            fflush(stdout);
        }
    }
    UnhookWinEvent(hooks[0]);
    UnhookWinEvent(hooks[1]);
    return 0;
}

static int Focus(HWND window) {
    GUITHREADINFO info = {.cbSize = sizeof info};
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, NULL), &info) ||
        info.hwndFocus == NULL) {
        fprintf(stderr, "no control has the focus\n");
        return 1;
    }
    wchar_t name[256];
    char utf8[1024];
    GetClassNameW(info.hwndFocus, name, 256);
    WideCharToMultiByte(CP_UTF8, 0, name, -1, utf8, sizeof utf8, NULL, NULL);
    printf("id %d\nclass %s\n", GetDlgCtrlID(info.hwndFocus), utf8);
    printf("first %ld\nlines %ld\ntext ",
           (long)SendMessageW(info.hwndFocus, EM_GETFIRSTVISIBLELINE, 0, 0),
           (long)SendMessageW(info.hwndFocus, EM_GETLINECOUNT, 0, 0));
    PrintText(info.hwndFocus);
    printf("\n");
    return 0;
}

static int Place(HWND window) {
    RECT rect;
    MONITORINFO monitor = {.cbSize = sizeof monitor};
    if (!GetWindowRect(window, &rect) ||
        !GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor)) {
        fprintf(stderr, "the window's place is not known (%lu)\n", GetLastError());
        return 1;
    }
    printf("window %ld %ld %ld %ld\n", rect.left, rect.top, rect.right, rect.bottom);
    printf("work %ld %ld %ld %ld\n", monitor.rcWork.left, monitor.rcWork.top, monitor.rcWork.right,
           monitor.rcWork.bottom);
    return 0;
}

static int Shrink(HWND window) {
    RECT rect;
    if (!GetWindowRect(window, &rect) ||
        !SetWindowPos(window, NULL, 0, 0, rect.right - rect.left - 40, rect.bottom - rect.top - 40,
                      SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE) ||
        !GetWindowRect(window, &rect)) {
        fprintf(stderr, "the window cannot be resized (%lu)\n", GetLastError());
        return 1;
    }
    printf("window %ld %ld %ld %ld\n", rect.left, rect.top, rect.right, rect.bottom);
    return 0;
}

int main(int argc, char** argv) {
    wchar_t title[512];
    if (argc < 3 || MultiByteToWideChar(CP_UTF8, 0, argv[2], -1, title, 512) == 0) {
        fprintf(stderr, "usage: window_probe place|shrink|focus|events TITLE [MS]\n");
        return 2;
    }
    HWND window = FindWindowW(NULL, title);
    if (window == NULL) {
        fprintf(stderr, "no window titled %s\n", argv[2]);
        return 1;
    }
    int status = 2;
    if (strcmp(argv[1], "place") == 0) {
        status = Place(window);
    } else if (strcmp(argv[1], "shrink") == 0) {
        status = Shrink(window);
    } else if (strcmp(argv[1], "focus") == 0) {
        status = Focus(window);
    } else if (strcmp(argv[1], "events") == 0 && argc == 4) {
        status = Events(window, (DWORD)strtoul(argv[3], NULL, 10));
    } else {
        fprintf(stderr, "usage: window_probe place|shrink|focus|events TITLE [MS]\n");
    }
    return fflush(stdout) == 0 ? status : 1;
}
