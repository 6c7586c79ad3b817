/* Writes what the system's WideCharToMultiByte, with default flags, makes of
 * every UTF-16 unit in each code page named on the command line:
 *
 *     code_page_dump.exe FILE CODEPAGE...
 *
 * FILE gets, for each code page in order, 65536 little-endian 16-bit values,
 * one per unit from U+0000 to U+FFFF: a single byte as itself, two bytes as
 * the first byte times 256 plus the second. Nothing else is ever written, as
 * no unit gives more than two bytes (the program fails if one does).
 *
 * It also checks that the conversion depends on nothing but the unit: the
 * whole plane converted in one call, and every character beyond the plane as
 * its surrogate pair, give the bytes the single units give. A difference is
 * printed and makes the exit status 1. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

static int Convert(UINT cp, const wchar_t* wide, int count, unsigned char* out, int size) {
    return WideCharToMultiByte(cp, 0, wide, count, (char*)out, size, NULL, NULL);
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: code_page_dump FILE CODEPAGE...\n");
        return 2;
    }
    FILE* file = fopen(argv[1], "wb");
    if (file == NULL) {
        fprintf(stderr, "cannot open %s\n", argv[1]);
        return 2;
    }
    static wchar_t plane[65536];
    static unsigned char whole[65536 * 4];
    static unsigned char single[65536 * 2];
    static int lengths[65536];
    static size_t offsets[65536];
    for (int u = 0; u < 65536; ++u) {
        plane[u] = (wchar_t)u;
    }
    int status = 0;
    for (int a = 2; a < argc; ++a) {
        const UINT cp = (UINT)strtoul(argv[a], NULL, 10);
        size_t used = 0;
        for (int u = 0; u < 65536; ++u) {
            unsigned char bytes[8];
            const int n = Convert(cp, &plane[u], 1, bytes, sizeof bytes);
            if (n < 1 || n > 2) {
                fprintf(stderr, "CP%u U+%04X: %d bytes (error %lu)\n", cp, u, n, GetLastError());
                return 2;
            }
            const unsigned value = n == 1 ? bytes[0] : bytes[0] * 256u + bytes[1];
            const unsigned char le[2] = {(unsigned char)(value & 255), (unsigned char)(value >> 8)};
            fwrite(le, 1, 2, file);
            offsets[u] = used;
            memcpy(single + used, bytes, (size_t)n);
            used += (size_t)n;
            lengths[u] = n;
        }
        /* The whole plane in one call: the surrogates there stand in pairs
         * (U+DBFF, U+DC00) as well as alone. */
        const int n = Convert(cp, plane, 65536, whole, sizeof whole);
        if (n != (int)used || memcmp(whole, single, used) != 0) {
            printf("CP%u: the plane in one call differs from its units one by one\n", cp);
            status = 1;
        }
        /* Every character beyond the plane, as its surrogate pair. */
        for (unsigned c = 0x10000; c <= 0x10FFFF; ++c) {
            const wchar_t pair[2] = {(wchar_t)(0xD800 + ((c - 0x10000) >> 10)),
                                     (wchar_t)(0xDC00 + ((c - 0x10000) & 0x3FF))};
            unsigned char bytes[8];
            const int m = Convert(cp, pair, 2, bytes, sizeof bytes);
            size_t at = 0;
            unsigned char expected[8];
            for (int i = 0; i < 2; ++i) {
                memcpy(expected + at, single + offsets[pair[i]], (size_t)lengths[pair[i]]);
                at += (size_t)lengths[pair[i]];
            }
            if (m != (int)at || memcmp(bytes, expected, at) != 0) {
                printf("CP%u U+%X: its pair gives %d bytes, not its units' %u\n", cp, c, m,
                       (unsigned)at);
                status = 1;
                break;
            }
        }
    }
    if (fclose(file) != 0) {
        fprintf(stderr, "cannot write %s\n", argv[1]);
        return 2;
    }
    return status;
}
