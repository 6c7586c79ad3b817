#include "tools/unprotect_command.h"

#include "platform/ansi.h"
#include "platform/data_protection.h"
#include "platform/input_file.h"
#include "platform/messages.h"
#include "platform/problem.h"
#include "platform/secure_bytes.h"
#include "platform/terminal.h"
#include "tools/cli_io.h"
#include "tools/protected_string.h"

#include <wx/intl.h>
#include <wx/string.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kMaxProtected = 64 * 1024 * 1024;

const char kUnprotectHelp[] =
    wxTRANSLATE("usage: velmor-protect unprotect [--reveal] [-q] [FILE]\n"
                "\n"
                "Reads a protected string from FILE, or from standard input without one or\n"
                "with -, and says whether it opens for this user (exit 0) or why not (exit 1).\n"
                "At a terminal it asks for the string and reads one line.\n"
                "\n"
                "  --reveal     print the password itself\n"
                "  -q, --quiet  print nothing on success: the exit status says it\n");

// The password in the locale's character set with a line end after it.
bool PasswordLine(const DATA_BLOB& plain, SecureBytes& line, Problem& error) {
    // The password was protected with its terminating zero byte.
    std::size_t size = plain.cbData;
    if (size > 0 && plain.pbData[size - 1] == 0) {
        --size;
    }
    wxString password = FromAnsiCodePage(plain.pbData, size);
    SecureBytes text;
    const bool encoded = EncodeText(password, text, error);
    WipeString(password);
    if (!encoded) {
        error = error.Within(Localized("the password cannot be shown in this locale: %s (a UTF-8 "
                                       "locale can show every character)"));
        return false;
    }
    line = SecureBytes(text.size() + 1);
    std::memcpy(line.data(), text.data(), text.size());
    line.data()[text.size()] = '\n';
    line.resize(text.size() + 1);
    return true;
}

// Appends what `read` gives to `text` up to its end; false with `error` set
// when a read fails or the input is too large to be a protected string.
template <typename Read> bool ReadProtected(Read read, std::string& text, Problem& error) {
    std::vector<unsigned char> chunk(65536);
    for (;;) {
        std::size_t got = 0;
        if (!read(chunk.data(), chunk.size(), got, error)) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        text.append(reinterpret_cast<const char*>(chunk.data()), got);
        if (text.size() > kMaxProtected) {
            error = Problem::Words(Localized("the input is too large to be a protected string"));
            return false;
        }
    }
}

// The whole of `path`.
bool ReadFile(const std::string& path, std::string& text, Problem& error) {
    std::FILE* file = OpenInputFile(path);
    if (file == nullptr) {
        error = Problem::Call(Localized("cannot read '%s': %s"), path, errno);
        return false;
    }
    const auto read = [&](unsigned char* buffer, std::size_t size, std::size_t& got, Problem& why) {
        errno = 0;
        got = std::fread(buffer, 1, size, file);
        if (got == 0 && std::ferror(file)) {
            why = Problem::Call(Localized("cannot read '%s': %s"), path, errno != 0 ? errno : EIO);
            return false;
        }
        return true;
    };
    const bool ok = ReadProtected(read, text, error);
    std::fclose(file);
    return ok;
}

} // namespace

int Unprotect(const Options& options) {
    Problem error;
    // With -q alone nothing is written, so standard output may be closed.
    const bool writes = options.reveal || !options.quiet;
    if (writes && !CheckOutput(error)) {
        return Fail(error);
    }
    std::string text;
    const bool fromFile = !IsStandardStream(options.input);
    const bool asked = !fromFile && InputIsAsked();
    if (fromFile) {
        if (!ReadFile(options.input, text, error)) {
            return Fail(error);
        }
    } else {
        // At a terminal the string is one line, pasted or typed, ended by Enter.
        const bool read = asked ? ReadTypedLine(Localized("Protected string: ").c_str(), text,
                                                kMaxProtected, error)
                                : ReadProtected(ReadStandardInput, text, error);
        if (!read) {
            return Fail(error);
        }
    }
    std::vector<unsigned char> blob;
    ParseFailure why = ParseFailure::kNone;
    if (std::string unparsed; !ParseProtectedString(text, blob, unparsed, &why)) {
        return Fail(why != ParseFailure::kNoString ? unparsed
                    : fromFile ? Fill(Localized("there is no protected string in '%s'"),
                                      {VisiblePath(options.input)})
                    : asked    ? Localized("no protected string was typed")
                               : Localized("there is no protected string on standard input"));
    }
    DATA_BLOB in{static_cast<DWORD>(blob.size()), blob.data()};
    DATA_BLOB out{0, nullptr};
    if (CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                           &out) != TRUE) {
        const DWORD code = GetLastError();
        // A key store that cannot be used now (a locked login keyring, say)
        // says nothing of whether the string would open.
        return Fail(ProtectionProblem(code).Within(
            code == static_cast<DWORD>(NTE_BAD_KEY_STATE)
                // TRANSLATORS: %s is why the key store cannot give the key.
                ? Localized("cannot open the protected string: %s")
                : Localized("the protected string does not open for this user: %s")));
    }
    SecureBytes line;
    const bool shown = !options.reveal || PasswordLine(out, line, error);
    WipeMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    if (!shown) {
        return Fail(error);
    }
    if (options.reveal) {
        return Output(line.data(), line.size());
    }
    if (options.quiet) {
        return 0;
    }
    const std::string opens = Localized("the protected string opens for this user\n");
    return Output(opens.data(), opens.size());
}

const char* UnprotectHelp() {
    return kUnprotectHelp;
}
