/* Prints the texts of a top-level window's controls as Windows keeps them,
 * one a line in UTF-8, for the tests under Wine:
 *   window_texts.exe "Velmor Password Encrypt"
 * Exits 1 when there is no such window. */
#include <windows.h>

#include <stdio.h>
#include <string.h>

static BOOL CALLBACK PrintText(HWND window, LPARAM unused) {
    wchar_t text[2048];
    char utf8[8192];
    (void)unused;
    if (GetWindowTextW(window, text, 2048) > 0 &&
        WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, NULL, NULL) > 0) {
        for (char* c = utf8; *c; ++c) {
            if (*c == '\r' || *c == '\n') {
                *c = ' ';
            }
        }
        printf("%s\n", utf8);
    }
    return TRUE;
}

int main(int argc, char** argv) {
    wchar_t title[512];
    if (argc != 2 || MultiByteToWideChar(CP_UTF8, 0, argv[1], -1, title, 512) == 0) {
        fprintf(stderr, "usage: window_texts TITLE\n");
        return 2;
    }
    HWND window = FindWindowW(NULL, title);
    if (window == NULL) {
        fprintf(stderr, "no window titled %s\n", argv[1]);
        return 1;
    }
    EnumChildWindows(window, PrintText, 0);
    return fflush(stdout) == 0 ? 0 : 1;
}
