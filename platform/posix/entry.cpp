/*
 * Starts wxWidgets with the program name alone, so other command-line arguments never reach
 * wxEntry.
 */
#include "entry.h"

#include <glib.h>

int RunWithoutArguments(int argc, char** argv, const char* desktopId) {
    g_set_prgname(desktopId);
    char* name = argc > 0 ? argv[0] : nullptr;
    char* only[] = {name, nullptr};
    int count = name != nullptr ? 1 : 0;
    return wxEntry(count, only);
}
