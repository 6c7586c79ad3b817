#include "tools/protect_command.h"

#include "platform/ansi.h"
#include "platform/data_protection.h"
#include "platform/messages.h"
#include "platform/output_file.h"
#include "platform/secure_bytes.h"
#include "platform/store_admin.h"
#include "platform/terminal.h"
#include "src/password_encoder.h"
#include "tools/cli_io.h"

#include <wx/intl.h>
#include <wx/string.h>

#include <cstring>
#include <string>

namespace {

constexpr std::size_t kMaxPassword = 64 * 1024;

const char kProtectHelp[] =
    wxTRANSLATE("usage: velmor-protect protect [--accept-changed-characters] [-o FILE]\n"
                "\n"
                "Reads a password (from the terminal without echo, asked twice, or the first\n"
                "line of standard input) and prints its protected string.\n"
                "\n"
                "  --accept-changed-characters  protect a password whose characters the code\n"
                "                               page cannot hold, as the code page stores it\n"
                "  -o, --output FILE            write the string to FILE instead, replacing it\n"
                "                               whole only on success (a new file gets mode 0600,\n"
                "                               a file that is there keeps its mode)\n");

// The password's text from the bytes of its line, as the window would have it
// from the keyboard. A NUL byte, which a reader of C strings takes for the
// end, and bytes that are not text in the locale's character set are refused;
// a byte-order mark at the start, which editors put before the text of a
// file, is not part of the password.
bool PasswordText(const SecureBytes& line, wxString& password, Problem& error) {
    if (const void* nul = std::memchr(line.data(), 0, line.size())) {
        const std::size_t at =
            static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - line.data());
        error = Problem::Other(
            // TRANSLATORS: %s is the byte's position in the line, counted from 1.
            Localized("the password has a NUL byte (byte %s); it cannot be protected"),
            {std::to_string(at + 1)});
        return false;
    }
    if (!DecodeText(line.data(), line.size(), password, error)) {
        error = error.Within(Localized("the password is not valid text: %s"));
        return false;
    }
    if (!password.empty() && password[0] == wxUniChar(0xFEFF)) {
        password.erase(0, 1);
    }
    if (password.empty()) {
        error = Problem::Words(Localized("the password is empty; there is nothing to protect"));
        return false;
    }
    return true;
}

// Whether the two lines typed hold the same bytes, looking at every byte
// whatever the first difference.
bool SameLine(const SecureBytes& a, const SecureBytes& b) {
    if (a.size() != b.size()) {
        return false;
    }
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        difference |= static_cast<unsigned char>(a.data()[i] ^ b.data()[i]);
    }
    return difference == 0;
}

} // namespace

int Protect(const Options& options) {
    Problem error;
    const bool toFile = !IsStandardStream(options.output);
    // A file of the key store's own is never replaced, nor made there.
    if (std::string folder; toFile && storeadmin::InStoreFolder(options.output, folder)) {
        return Fail(Problem::Other(
            // TRANSLATORS: %s is the output file's name, then the key store's
            // folder it is in.
            Localized("cannot write '%s': %s is the key store's folder, which holds only the "
                      "store's own files"),
            {AsPath(options.output), AsPath(folder)}));
    }
    // Nothing is asked for when there is nowhere to put the result.
    if (!(toFile ? CheckOutputFile(options.output, error) : CheckOutput(error))) {
        return Fail(error);
    }
    // Nor when the key store cannot protect (a locked login keyring, say).
    if (Problem problem; !storeadmin::PrepareProtection(problem)) {
        return Fail(problem.Within(Localized("cannot protect the password: %s")).Text());
    }
    const bool asked = InputIsAsked();
    SecureBytes line(kMaxPassword);
    const bool read = asked ? ReadHiddenLine(Localized("Password: ").c_str(), line, error)
                            : ReadFirstLine(line, error);
    if (!read) {
        return Fail(error);
    }
    wxString password;
    if (!PasswordText(line, password, error)) {
        WipeString(password);
        return Fail(error);
    }
    // Those characters become '?' (or another character): the string would
    // not open to what was typed.
    const wxString changed = DescribeCharactersChanged(password);
    if (!changed.empty()) {
        std::string said;
        if (!InLocale(changed, said)) {
            said = changed.utf8_str();
        }
        WriteStandardError("velmor-protect: " + said + "\n");
        if (!options.acceptChanges) {
            WipeString(password);
            return Fail(Localized("nothing was protected; give --accept-changed-characters to "
                                  "protect the password as the code page stores it"));
        }
    }
    if (asked) {
        // A typing mistake nobody can see would make a string that opens to
        // nothing the user knows.
        SecureBytes again(kMaxPassword);
        const bool same = ReadHiddenLine(Localized("Password again: ").c_str(), again, error) &&
                          SameLine(line, again);
        if (!same) {
            WipeString(password);
            return Fail(error.ok() ? Problem::Words(
                                         Localized("the passwords differ; nothing was protected"))
                                   : error);
        }
    }
    WipeMemory(line.data(), line.size());
    wxString encrypted;
    EncryptPassword(password, encrypted);
    WipeString(password);
    if (encrypted.empty()) {
        const DWORD code = GetLastError();
        return Fail(ProtectionProblem(code).Within(Localized("cannot protect the password: %s")));
    }
    encrypted += '\n';
    const wxScopedCharBuffer digits = encrypted.utf8_str();
    if (toFile) {
        return WriteOutputFile(options.output, digits.data(), digits.length(), error) ? 0
                                                                                      : Fail(error);
    }
    return Output(digits.data(), digits.length());
}

const char* ProtectHelp() {
    return kProtectHelp;
}
