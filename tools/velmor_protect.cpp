// velmor-protect: makes and checks protected strings from the command line,
// with the same encoder as the window.
//
//   velmor-protect protect [-o FILE]          password from the terminal (asked
//                                             twice, no echo) or stdin
//   velmor-protect unprotect [--reveal] [-q] [FILE]
//                                             protected string from FILE, the
//                                             terminal (one line) or stdin
//
// Exit codes: 0 success, 1 the operation failed, 2 usage error. Text comes in
// and goes out in the character set of the user's locale, so a password
// typed here gives the same protected bytes as in the window.

#include "platform/ansi.h"
#include "platform/core_dumps.h"
#include "platform/data_protection.h"
#include "platform/messages.h"
#include "platform/output_file.h"
#include "platform/secure_bytes.h"
#include "platform/store_admin.h"
#include "platform/terminal.h"
#include "platform/translations.h"
#include "src/password_encoder.h"
#include "tools/protected_string.h"
#include "tools/store_command.h"

#include "build_config.h"

#include <wx/intl.h>
#include <wx/string.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t kMaxPassword = 64 * 1024;
constexpr std::size_t kMaxProtected = 64 * 1024 * 1024;

const char kUsage[] =
    wxTRANSLATE("usage: velmor-protect protect [--accept-changed-characters] [-o FILE]\n"
                "       velmor-protect unprotect [--reveal] [-q] [FILE]\n"
                "       velmor-protect store [--bind-to-login | --unbind-from-login |\n"
                "                            --start-over]\n"
                "\n"
                "protect    reads a password (from the terminal without echo, twice, or from\n"
                "           standard input) and prints its protected string, or writes it to\n"
                "           FILE with -o; a password with characters the code page cannot hold\n"
                "           is refused unless --accept-changed-characters is given\n"
                "unprotect  reads a protected string from FILE (or, without one or with -,\n"
                "           from standard input) and says whether it opens for this user;\n"
                "           --reveal prints the password itself, -q says nothing on success\n"
                "store      shows the key store; --bind-to-login and --unbind-from-login\n"
                "           convert it; --start-over sets aside a store whose login keyring\n"
                "           lost its key (see velmor-protect store --help)\n");

int Fail(const std::string& message) {
    std::fprintf(stderr, "velmor-protect: %s\n", message.c_str());
    return 1;
}

// Writes the program's whole output and closes standard output: 0, or 1 with
// the failure on standard error.
int Output(const void* data, std::size_t size) {
    std::string error;
    if (!WriteStandardOutput(data, size, error) || !FinishStandardOutput(error)) {
        return Fail(error);
    }
    return 0;
}

// Fails before anything is read when there is nowhere to put the result.
bool CheckOutput(std::string& error) {
    return WriteStandardOutput("", 0, error);
}

// The first line of standard input, without its line end ("\n" or "\r\n").
bool ReadFirstLine(SecureBytes& line, std::string& error) {
    std::size_t used = 0;
    bool tooLong = false;
    bool ok = true;
    unsigned char c = 0;
    for (;;) {
        std::size_t got = 0;
        if (!ReadStandardInput(&c, 1, got, error)) {
            ok = false;
            break;
        }
        if (got == 0 || c == '\n') {
            break;
        }
        if (used == line.capacity()) {
            tooLong = true;
            break;
        }
        line.data()[used++] = c;
    }
    WipeMemory(&c, sizeof c);
    if (ok && tooLong) {
        error = Fill(LocalizedPlural("the password is longer than %s byte",
                                     "the password is longer than %s bytes", kMaxPassword),
                     {std::to_string(kMaxPassword)});
        ok = false;
    }
    if (!ok) {
        WipeMemory(line.data(), used);
        used = 0;
    } else if (used > 0 && line.data()[used - 1] == '\r') {
        --used;
    }
    line.resize(used);
    return ok;
}

// The password's text from the bytes of its line, as the window would have it
// from the keyboard. A NUL byte, which a reader of C strings takes for the
// end, and bytes that are not text in the locale's character set are refused;
// a byte-order mark at the start, which editors put before the text of a
// file, is not part of the password.
bool PasswordText(const SecureBytes& line, wxString& password, std::string& error) {
    if (const void* nul = std::memchr(line.data(), 0, line.size())) {
        const std::size_t at =
            static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - line.data());
        // TRANSLATORS: %s is the byte's position in the line, counted from 1.
        error = Fill(Localized("the password has a NUL byte (byte %s); it cannot be protected"),
                     {std::to_string(at + 1)});
        return false;
    }
    if (!DecodeText(line.data(), line.size(), password, error)) {
        error = Fill(Localized("the password is not valid text: %s"), {error});
        return false;
    }
    if (!password.empty() && password[0] == wxUniChar(0xFEFF)) {
        password.erase(0, 1);
    }
    if (password.empty()) {
        error = Localized("the password is empty; there is nothing to protect");
        return false;
    }
    return true;
}

struct Options {
    bool protect = false;
    bool acceptChanges = false;
    bool reveal = false;
    bool quiet = false;
    // The file given after -o, or to unprotect; empty or "-" for the standard
    // stream.
    std::string output;
    std::string input;
};

bool IsStandardStream(const std::string& file) {
    return file.empty() || file == "-";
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

int Protect(const Options& options) {
    std::string error;
    const bool toFile = !IsStandardStream(options.output);
    // Nothing is asked for when there is nowhere to put the result.
    if (!(toFile ? CheckOutputFile(options.output, error) : CheckOutput(error))) {
        return Fail(error);
    }
    // Nor when the key store cannot protect (a locked login keyring, say).
    if (!storeadmin::PrepareProtection(error)) {
        return Fail(Fill(Localized("cannot protect the password: %s"), {error}));
    }
    const bool terminal = StandardInputIsTerminal();
    SecureBytes line(kMaxPassword);
    const bool read = terminal ? ReadHiddenLine(Localized("Password: ").c_str(), line, error)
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
        std::fprintf(stderr, "velmor-protect: %s\n", said.c_str());
        if (!options.acceptChanges) {
            WipeString(password);
            return Fail(Localized("nothing was protected; give --accept-changed-characters to "
                                  "protect the password as the code page stores it"));
        }
    }
    if (terminal) {
        // A typing mistake nobody can see would make a string that opens to
        // nothing the user knows.
        SecureBytes again(kMaxPassword);
        const bool same = ReadHiddenLine(Localized("Password again: ").c_str(), again, error) &&
                          SameLine(line, again);
        if (!same) {
            WipeString(password);
            return Fail(error.empty() ? Localized("the passwords differ; nothing was protected")
                                      : error);
        }
    }
    WipeMemory(line.data(), line.size());
    wxString encrypted;
    EncryptPassword(password, encrypted);
    WipeString(password);
    if (encrypted.empty()) {
        const DWORD code = GetLastError();
        return Fail(
            Fill(Localized("cannot protect the password: %s"), {ProtectionErrorText(code)}));
    }
    encrypted += '\n';
    const wxScopedCharBuffer digits = encrypted.utf8_str();
    if (toFile) {
        return WriteOutputFile(options.output, digits.data(), digits.length(), error) ? 0
                                                                                      : Fail(error);
    }
    return Output(digits.data(), digits.length());
}

// The password in the locale's character set with a line end after it.
bool PasswordLine(const DATA_BLOB& plain, SecureBytes& line, std::string& error) {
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
        error = Fill(Localized("the password cannot be shown in this locale: %s (a UTF-8 locale "
                               "can show every character)"),
                     {error});
        return false;
    }
    line = SecureBytes(text.size() + 1);
    std::memcpy(line.data(), text.data(), text.size());
    line.data()[text.size()] = '\n';
    line.resize(text.size() + 1);
    return true;
}

// Appends what `read` gives to `text` up to its end, or up to the first line
// end when `oneLine`; false with `error` set when a read fails or the input
// is too large to be a protected string.
template <typename Read>
bool ReadProtected(Read read, bool oneLine, std::string& text, std::string& error) {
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
            error = Localized("the input is too large to be a protected string");
            return false;
        }
        if (oneLine && std::memchr(chunk.data(), '\n', got) != nullptr) {
            return true;
        }
    }
}

// The whole of `path`.
bool ReadFile(const std::string& path, std::string& text, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = Fill(Localized("cannot read '%s': %s"), {path, ErrorText(errno)});
        return false;
    }
    const auto read = [&](unsigned char* buffer, std::size_t size, std::size_t& got,
                          std::string& why) {
        errno = 0;
        got = std::fread(buffer, 1, size, file);
        if (got == 0 && std::ferror(file)) {
            why = Fill(Localized("cannot read '%s': %s"),
                       {path, ErrorText(errno != 0 ? errno : EIO)});
            return false;
        }
        return true;
    };
    const bool ok = ReadProtected(read, false, text, error);
    std::fclose(file);
    return ok;
}

int Unprotect(const Options& options) {
    std::string error;
    // With -q alone nothing is written, so standard output may be closed.
    const bool writes = options.reveal || !options.quiet;
    if (writes && !CheckOutput(error)) {
        return Fail(error);
    }
    std::string text;
    const bool fromFile = !IsStandardStream(options.input);
    if (fromFile) {
        if (!ReadFile(options.input, text, error)) {
            return Fail(error);
        }
    } else {
        // At a terminal the string is one line, pasted or typed, ended by Enter.
        const bool terminal = StandardInputIsTerminal();
        if (terminal) {
            std::fputs(Localized("Protected string: ").c_str(), stderr);
            std::fflush(stderr);
        }
        if (!ReadProtected(ReadStandardInput, terminal, text, error)) {
            return Fail(error);
        }
    }
    std::vector<unsigned char> blob;
    ParseFailure why = ParseFailure::kNone;
    if (!ParseProtectedString(text, blob, error, &why)) {
        return Fail(why != ParseFailure::kNoString ? error
                    : fromFile
                        ? Fill(Localized("there is no protected string in '%s'"), {options.input})
                        : Localized("there is no protected string on standard input"));
    }
    DATA_BLOB in{static_cast<DWORD>(blob.size()), blob.data()};
    DATA_BLOB out{0, nullptr};
    if (CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                           &out) != TRUE) {
        const DWORD code = GetLastError();
        // A key store that cannot be used now (a locked login keyring, say)
        // says nothing of whether the string would open.
        return Fail(Fill(code == NTE_BAD_KEY_STATE
                             // TRANSLATORS: %s is why the key store cannot give the key.
                             ? Localized("cannot open the protected string: %s")
                             : Localized("the protected string does not open for this user: %s"),
                         {ProtectionErrorText(code)}));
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

// A usage error: what was wrong, then the usage, on standard error.
int UsageError(const std::string& what) {
    std::fprintf(stderr, "velmor-protect: %s\n%s", what.c_str(), Localized(kUsage).c_str());
    return 2;
}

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

const char kUnprotectHelp[] =
    wxTRANSLATE("usage: velmor-protect unprotect [--reveal] [-q] [FILE]\n"
                "\n"
                "Reads a protected string from FILE, or from standard input without one or\n"
                "with -, and says whether it opens for this user (exit 0) or why not (exit 1).\n"
                "At a terminal it asks for the string and reads one line.\n"
                "\n"
                "  --reveal     print the password itself\n"
                "  -q, --quiet  print nothing on success: the exit status says it\n");

// Sets `flag`, or says it was given before.
bool Once(bool& flag, const std::string& argument, std::string& error) {
    if (flag) {
        error = Fill(Localized("option '%s' given twice"), {argument});
        return false;
    }
    flag = true;
    return true;
}

// Reads one option of `options.protect`'s command at argv[i] (moving i past
// its value), or says what is wrong with it.
bool ParseOption(int argc, char** argv, int& i, Options& options, std::string& error) {
    const std::string argument = argv[i];
    if (!options.protect) {
        if (argument == "--reveal") {
            return Once(options.reveal, argument, error);
        }
        if (argument == "-q" || argument == "--quiet") {
            return Once(options.quiet, argument, error);
        }
    } else if (argument == "--accept-changed-characters") {
        return Once(options.acceptChanges, argument, error);
    } else if (argument == "-o" || argument == "--output" || argument.rfind("--output=", 0) == 0 ||
               (argument.rfind("-o", 0) == 0 && argument.rfind("--", 0) != 0)) {
        std::string file;
        std::string name = argument;
        if (argument == "-o" || argument == "--output") {
            if (i + 1 >= argc) {
                error = Fill(Localized("option '%s' needs a file name"), {argument});
                return false;
            }
            file = argv[++i];
        } else if (argument.rfind("--", 0) == 0) {
            name = "--output";
            file = argument.substr(name.size() + 1);
        } else {
            name = "-o";
            file = argument.substr(2);
        }
        if (file.empty()) {
            error = Fill(Localized("option '%s' needs a file name"), {name});
            return false;
        }
        if (!options.output.empty()) {
            error = Fill(Localized("more than one output file given ('%s' and '%s')"),
                         {options.output, file});
            return false;
        }
        options.output = file;
        return true;
    }
    error = Fill(Localized("unknown option '%s'"), {argument});
    return false;
}

// Writes a help text in the user's language.
int Help(const char* english) {
    const std::string text = Localized(english);
    return Output(text.data(), text.size());
}

int Run(int argc, char** argv) {
    if (argc < 2) {
        return UsageError(Localized("no command given"));
    }
    const std::string command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        return Help(kUsage);
    }
    if (command == "--version" || command == "-V") {
        const std::string version = std::string("velmor-protect ") + VELMOR_VERSION + "\n";
        return Output(version.data(), version.size());
    }
    if (command == "store") {
        return RunStoreCommand(argc - 2, argv + 2);
    }
    Options options;
    options.protect = command == "protect";
    if (!options.protect && command != "unprotect") {
        return UsageError(Fill(command.rfind('-', 0) == 0 ? Localized("unknown option '%s'")
                                                          : Localized("unknown command '%s'"),
                               {command}));
    }
    bool optionsEnd = false;
    bool inputGiven = false;
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        if (!optionsEnd && argument == "--") {
            optionsEnd = true;
            continue;
        }
        if (!optionsEnd && (argument == "--help" || argument == "-h")) {
            return Help(options.protect ? kProtectHelp : kUnprotectHelp);
        }
        std::string error;
        if (!optionsEnd && argument.size() > 1 && argument[0] == '-') {
            if (!ParseOption(argc, argv, i, options, error)) {
                return UsageError(error);
            }
        } else if (options.protect) {
            return UsageError(
                Fill(Localized("unexpected argument '%s' (the password is read from the terminal "
                               "or standard input; -o names the output file)"),
                     {argument}));
        } else if (inputGiven) {
            return UsageError(Fill(Localized("more than one file given ('%s' and '%s')"),
                                   {options.input, argument}));
        } else {
            options.input = argument;
            inputGiven = true;
        }
    }
    if (inputGiven && options.input.empty()) {
        return UsageError(Localized("the file name is empty"));
    }
    return options.protect ? Protect(options) : Unprotect(options);
}

} // namespace

int main(int argc, char** argv) {
    DisableCoreDumps();
    PrepareStandardStreams();
    try {
        // Messages in the user's language; the character set and the code
        // page stay those of the locale.
        const wxString language = UseUserLanguage();
        // The libraries' texts too, where the character set can write the
        // language (a message of this program's own with letters of the
        // language tells).
        const char* sample = "the passwords differ; nothing was protected";
        if (Localized(sample) != sample) {
            LibraryTextsInLanguage(language);
        }
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        return Fail(Localized("out of memory"));
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
}
