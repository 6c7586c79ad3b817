// Searches the desktop's applications as GNOME Shell's menu does
// (g_desktop_app_info_search, in the language the environment names) and
// prints the desktop ids found, one a line, best first.
//   desktop_search WORDS
#include <gio/gdesktopappinfo.h>

#include <clocale>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: desktop_search WORDS\n", stderr);
        return 2;
    }
    std::setlocale(LC_ALL, "");
    gchar*** groups = g_desktop_app_info_search(argv[1]);
    for (gchar*** group = groups; *group != nullptr; ++group) {
        for (gchar** id = *group; *id != nullptr; ++id)
            std::printf("%s\n", *id);
        g_strfreev(*group);
    }
    g_free(groups);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
