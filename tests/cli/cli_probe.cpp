// What the window protects for a text, next to what a protected string made
// elsewhere holds, so that a test can compare velmor-protect with the window.
//
//   cli_probe CODEPOINTS < protected-string
//
// CODEPOINTS is the text as hexadecimal code points separated by commas
// ("50,430,20ac"), so that no character set stands between the test and the
// text. Runs in the locale of its environment, as the window does (the
// toolkit sets every category from it), and with the key store of its
// XDG_DATA_HOME. Prints three lines:
//   the bytes the protected string on standard input opens to, in hexadecimal
//   the bytes the window's encoder protects for the text, opened again
//   the code points the window's bytes show as when revealed
// Exit 0, or 1 with the reason on standard error.

#include "platform/ansi.h"
#include "platform/data_protection.h"
#include "platform/secure_bytes.h"
#include "src/password_encoder.h"
#include "tools/protected_string.h"

#include <wx/string.h>

#include <clocale>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Hex(const unsigned char* bytes, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

bool Open(const std::string& text, std::vector<unsigned char>& plain, std::string& error) {
    std::vector<unsigned char> blob;
    if (!ParseProtectedString(text, blob, error)) {
        return false;
    }
    DATA_BLOB in{static_cast<DWORD>(blob.size()), blob.data()};
    DATA_BLOB out{0, nullptr};
    if (CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                           &out) != TRUE) {
        error = "the string does not open: " + ProtectionErrorText(GetLastError());
        return false;
    }
    plain.assign(out.pbData, out.pbData + out.cbData);
    WipeMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return true;
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "cli_probe: %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    if (argc != 2) {
        return Fail("usage: cli_probe CODEPOINTS < protected-string");
    }
    std::wstring wide;
    std::stringstream points(argv[1]);
    std::string point;
    while (std::getline(points, point, ',')) {
        wide += static_cast<wchar_t>(std::stoul(point, nullptr, 16));
    }
    const std::string input{std::istreambuf_iterator<char>(std::cin),
                            std::istreambuf_iterator<char>()};
    std::vector<unsigned char> fromCli;
    std::string error;
    if (!Open(input, fromCli, error)) {
        return Fail("the command line's string: " + error);
    }

    // The window hands the encoder the text the toolkit gives it.
    wxString encrypted;
    EncryptPassword(wxString(wide.data(), wide.size()), encrypted);
    if (encrypted.empty()) {
        return Fail("the encoder failed: " + ProtectionErrorText(GetLastError()));
    }
    std::vector<unsigned char> fromWindow;
    if (!Open(std::string(encrypted.utf8_str()), fromWindow, error)) {
        return Fail("the window's string: " + error);
    }

    std::size_t size = fromWindow.size();
    if (size > 0 && fromWindow[size - 1] == 0) {
        --size;
    }
    const wxString shown = FromAnsiCodePage(fromWindow.data(), size);
    std::string shownPoints;
    for (wxString::const_iterator it = shown.begin(); it != shown.end(); ++it) {
        char one[16];
        std::snprintf(one, sizeof one, "%s%lx", shownPoints.empty() ? "" : ",",
                      static_cast<unsigned long>(static_cast<wxUniChar>(*it).GetValue()));
        shownPoints += one;
    }
    std::printf("%s\n%s\n%s\n", Hex(fromCli.data(), fromCli.size()).c_str(),
                Hex(fromWindow.data(), fromWindow.size()).c_str(), shownPoints.c_str());
    return 0;
}
