// Measured checks of the data-protection stand-in. Each prints its figure.
// The counts are small by default; VELMOR_TRUST_FULL=1 runs the full ones.

#include "platform/data_protection.h"
#include "platform/hex.h"
#include "platform/linux/keystore/key_store.h"
#include "platform/linux/protected_blob.h"
#include "tests/support/golden.h"
#include "tests/support/protection.h"
#include "tests/support/temp_store.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Only the exact value 1 asks for the full counts; unset, empty or other text keeps the quick
// ones.
bool Full() {
    const char* full = std::getenv("VELMOR_TRUST_FULL");
    return full != nullptr && std::string(full) == "1";
}

long Count(long full, long quick) {
    return Full() ? full : quick;
}

void Figure(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Figure(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::printf("[ figure   ] ");
    std::vprintf(format, args);
    std::printf("\n");
    // A figure left in the buffer would come out late when stdout is a file or pipe, and a forked
    // child would inherit a copy of it.
    std::fflush(stdout);
    va_end(args);
}

// Each byte is the low eight bits of one draw. The tests seed the generator with a constant, so
// the same calls in the same order give the same bytes in each run.
Bytes Random(std::mt19937_64& rng, std::size_t size) {
    Bytes bytes(size);
    for (auto& b : bytes) {
        b = static_cast<BYTE>(rng());
    }
    return bytes;
}

std::string ToHex(const Bytes& bytes) {
    return hex::Encode(bytes.data(), bytes.size());
}

// Each input is scored twice, without entropy and with it, so the quick run's 1000 inputs must
// reach 2000. A failed open or a changed byte costs one point, and the loop still goes on to the
// figure.
TEST(TrustTest, RandomInputsRoundTripWithAndWithoutEntropy) {
    TempDataHome home;
    std::mt19937_64 rng(1);
    const long inputs = Count(10000, 1000);
    long identical = 0;
    for (long i = 0; i < inputs; ++i) {
        Bytes data = Random(rng, rng() % 4097);
        Bytes entropy = Random(rng, 1 + rng() % 64);
        Bytes plain, withEntropy;
        identical += Unprotect(Protect(data), &plain) == ERROR_SUCCESS && plain == data;
        identical += Unprotect(Protect(data, &entropy), &withEntropy, &entropy) == ERROR_SUCCESS &&
                     withEntropy == data;
    }
    Figure("round trips: %ld of %ld identical (%.1f %%)", identical, 2 * inputs,
           100.0 * identical / (2 * inputs));
    EXPECT_EQ(identical, 2 * inputs);
}

// Each blob is tried with every single bit flipped, cut to every shorter length down to nothing,
// and with one byte added. A blob of 100 bytes thus gives 800 + 100 + 1 = 901 attempts.
TEST(TrustTest, NoFlipTruncationOrExtensionIsAccepted) {
    TempDataHome home;
    std::mt19937_64 rng(2);
    const long blobs = Count(1000, 20);
    long tried = 0, accepted = 0, wrongError = 0;
    for (long n = 0; n < blobs; ++n) {
        const Bytes blob = Protect(Random(rng, rng() % 65));
        ASSERT_FALSE(blob.empty());
        for (std::size_t bit = 0; bit < blob.size() * 8; ++bit) {
            Bytes changed = blob;
            // The division picks the byte and the remainder the bit in it, lowest first: bit 70
            // flips 0x40 in byte 8.
            changed[bit / 8] ^= static_cast<BYTE>(1u << (bit % 8));
            const DWORD error = Unprotect(changed);
            // Bytes 8 to 23 hold the key's id. A flip there names a key the store does not have,
            // so the expected error is the one for a key and not the one for damaged data.
            const bool inKeyId = bit / 8 >= 8 && bit / 8 < 24;
            ++tried;
            accepted += error == ERROR_SUCCESS;
            // An accepted blob counts here as well, since ERROR_SUCCESS is neither of the expected
            // codes.
            wrongError += error != (inKeyId ? NTE_BAD_KEY_STATE : ERROR_INVALID_DATA);
        }
        for (std::size_t length = 0; length < blob.size(); ++length) {
            const DWORD error = Unprotect(Bytes(blob.begin(), blob.begin() + length));
            ++tried;
            accepted += error == ERROR_SUCCESS;
            wrongError += error != ERROR_INVALID_DATA;
        }
        Bytes longer = blob;
        longer.push_back(static_cast<BYTE>(rng()));
        const DWORD error = Unprotect(longer);
        ++tried;
        accepted += error == ERROR_SUCCESS;
        wrongError += error != ERROR_INVALID_DATA;
    }
    Figure("altered blobs: %ld tried over %ld blobs, %ld accepted, %ld with an unexpected error",
           tried, blobs, accepted, wrongError);
    EXPECT_EQ(accepted, 0);
    EXPECT_EQ(wrongError, 0);
}

TEST(TrustTest, NoSaltNonceOrOutputRepeats) {
    TempDataHome home;
    const long protections = Count(1000000, 100000);
    std::unordered_set<std::string> salts, nonces, outputs;
    salts.reserve(protections);
    nonces.reserve(protections);
    outputs.reserve(protections);
    for (long i = 0; i < protections; ++i) {
        const Bytes blob = Protect({'s', 'a', 'm', 'e', 0});
        // With no description, a blob is the fixed overhead plus the data, here five bytes with
        // the final zero. Checking this first keeps the slices below inside the blob.
        ASSERT_EQ(blob.size(), blob::kOverhead + 5);
        const char* bytes = reinterpret_cast<const char*>(blob.data());
        // Pointer and length keep zero bytes in the strings. A repeated value is not inserted
        // again, so one duplicate leaves its set smaller than the number of protections.
        salts.emplace(bytes + blob::kSaltOffset, blob::kSaltSize);
        nonces.emplace(bytes + blob::kNonceOffset, blob::kNonceSize);
        outputs.emplace(bytes, blob.size());
    }
    Figure("%ld protections of one input: %zu distinct salts, %zu distinct nonces, %zu distinct "
           "outputs",
           protections, salts.size(), nonces.size(), outputs.size());
    EXPECT_EQ(static_cast<long>(salts.size()), protections);
    EXPECT_EQ(static_cast<long>(nonces.size()), protections);
    EXPECT_EQ(static_cast<long>(outputs.size()), protections);
}

// Golden blobs: made once with a fixed key, salt and nonce and committed.
// Every later version must open them the same way.
struct Golden {
    // The prefix "made-" marks a case whose blob can be sealed again from the other fields.
    std::string name;
    std::string outcome; // "opens", "invalid-data" or "bad-key"
    // Empty means that the blob is opened with no entropy at all.
    Bytes entropy;
    std::string description;
    // What was sealed; compared on opening only when the blob opens.
    Bytes data;
    Bytes blob;
};

const std::string kGoldenDir = GoldenDirectory();

// Whitespace separates the six fields, and - stands for an empty one so that the columns after it
// do not shift. A missing file gives no cases, which GoldenBlobsKeepTheirOutcomes turns into a
// failure by asking for at least eight.
std::vector<Golden> ReadGolden() {
    std::vector<Golden> cases;
    std::ifstream in(kGoldenDir + "/blobs.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        Golden g;
        std::string entropy, description, data, blob;
        fields >> g.name >> g.outcome >> entropy >> description >> data >> blob;
        g.entropy = entropy == "-" ? Bytes{} : FromHex(entropy);
        g.description = description == "-" ? "" : description;
        g.data = data == "-" ? Bytes{} : FromHex(data);
        g.blob = FromHex(blob);
        cases.push_back(g);
    }
    return cases;
}

TEST(TrustTest, GoldenBlobsKeepTheirOutcomes) {
    TempDataHome home;
    // Blobs name their key by its id, so the golden key must be in this test's store before the
    // first is opened.
    ASSERT_TRUE(InstallGoldenKey());
    const std::vector<Golden> cases = ReadGolden();
    ASSERT_GE(cases.size(), 8u);
    int kept = 0;
    for (const Golden& g : cases) {
        SCOPED_TRACE(g.name);
        Bytes entropy = g.entropy;
        Bytes data;
        const DWORD error = Unprotect(g.blob, &data, entropy.empty() ? nullptr : &entropy);
        // The error becomes the word used in blobs.txt. An unexpected code becomes its decimal
        // number, which matches no listed outcome and shows up in the failure message.
        const std::string outcome = error == ERROR_SUCCESS        ? "opens"
                                    : error == ERROR_INVALID_DATA ? "invalid-data"
                                    : error == NTE_BAD_KEY_STATE  ? "bad-key"
                                                                  : std::to_string(error);
        EXPECT_EQ(outcome, g.outcome);
        if (outcome == "opens") {
            EXPECT_EQ(data, g.data);
        }
        kept += outcome == g.outcome && (outcome != "opens" || data == g.data);
    }
    Figure("golden blobs: %d of %zu keep their outcome", kept, cases.size());
}

TEST(TrustTest, TheWriterStillWritesTheGoldenBytes) {
    // Sealing the golden inputs again with the fixed salt and nonce must give
    // the committed bytes: the format has not drifted.
    const GoldenInputs fixed;
    const unsigned char* key = fixed.key;
    const unsigned char* salt = fixed.salt;
    const unsigned char* nonce = fixed.nonce;
    // The key is put together in memory from the fixed inputs, so this test needs no store and no
    // temporary data home.
    keystore::MasterKey master{GoldenId(), key, nullptr};
    for (const Golden& g : ReadGolden()) {
        if (g.name.rfind("made-", 0) != 0) {
            continue; // the altered ones were derived from a made one
        }
        SCOPED_TRACE(g.name);
        // The caller provides the room for the whole blob: the description "profile" with two
        // bytes of data needs kOverhead + 7 + 2.
        Bytes out(blob::kOverhead + g.description.size() + g.data.size());
        blob::Seal(master, salt, nonce, {g.entropy.data(), g.entropy.size()}, g.description,
                   {g.data.data(), g.data.size()}, out.data());
        EXPECT_EQ(ToHex(out), ToHex(g.blob));
    }
}

TEST(TrustTest, RacingFirstUseMakesExactlyOneKey) {
    const int processes = static_cast<int>(Count(64, 16));
    const long rounds = Count(100, 10);
    long roundsWithOneKey = 0, blobsOpened = 0, blobsMade = 0;
    for (long round = 0; round < rounds; ++round) {
        TempDataHome home;
        // The blobs lie beside the store's folder and not in it, so they do not turn up among the
        // store's entries.
        const std::string blobs = home.path() + "/blobs";
        fs::create_directories(blobs);
        const FirstUseRace race = RaceFirstUse(home.store(), blobs, processes);
        EXPECT_EQ(race.made, processes);
        int keys = 0;
        for (const std::string& name : race.storeEntries) {
            // A key file is known by its name, the 16 bytes of the key's id as 32 hex digits;
            // "preferred", with nine characters, is not counted.
            keys += name.size() == 32;
        }
        roundsWithOneKey += keys == 1;
        blobsMade += processes;
        blobsOpened += race.opened;
    }
    Figure("first use raced by %d processes x %ld rounds: %ld rounds with exactly one key, "
           "%ld of %ld blobs open",
           processes, rounds, roundsWithOneKey, blobsOpened, blobsMade);
    EXPECT_EQ(roundsWithOneKey, rounds);
    EXPECT_EQ(blobsOpened, blobsMade);
}

// What a store holds after an interrupted first use: "absent" (no usable
// preferred key yet), "whole" (a preferred key that opens), or "partial".
std::string StoreState() {
    // The answers below must come from the files the killed child left, not from keys this process
    // has loaded.
    keystore::ForgetLoadedKeys();
    const std::string store = keystore::StoreDirectory();
    if (!fs::exists(store)) {
        return "absent";
    }
    // Key files are checked before "preferred" is looked for, so a damaged one is reported as
    // partial even when nothing refers to it yet.
    for (const auto& entry : fs::directory_iterator(store)) {
        const std::string name = entry.path().filename().string();
        if (name.size() == 32) {
            keystore::KeyId id;
            const Bytes bytes = FromHex(name);
            std::copy(bytes.begin(), bytes.end(), id.begin());
            keystore::MasterKey key;
            if (!keystore::KeyById(id, key).ok()) {
                return "partial key file " + name;
            }
        }
    }
    if (!fs::exists(store + "/preferred")) {
        return "absent";
    }
    keystore::MasterKey key;
    const keystore::Status status = keystore::PreferredKey(key);
    return status.ok() ? "whole" : "partial: " + status.problem.Text();
}

TEST(TrustTest, AKilledFirstUseLeavesTheKeyAbsentOrWhole) {
    const long kills = Count(1000, 100);
    // How long a child takes from fork to a finished first use, to aim the
    // kills across all of it.
    long spanMicros = 0;
    // The longest of five runs, each on a new store, sets the range of the delays, so the kills
    // also reach the end of a slow first use.
    for (int i = 0; i < 5; ++i) {
        TempDataHome home;
        const auto start = std::chrono::steady_clock::now();
        pid_t pid = fork();
        if (pid == 0) {
            Protect({1});
            // Returning instead would carry on with the test in the child and remove the parent's
            // folder through home's destructor; exit would also flush stdio buffers copied from
            // the parent.
            _exit(0);
        }
        waitpid(pid, nullptr, 0);
        spanMicros =
            std::max<long>(spanMicros, std::chrono::duration_cast<std::chrono::microseconds>(
                                           std::chrono::steady_clock::now() - start)
                                           .count());
    }
    std::mt19937_64 rng(3);
    long absent = 0, whole = 0, partial = 0, usableAfter = 0;
    for (long n = 0; n < kills; ++n) {
        TempDataHome home;
        pid_t pid = fork();
        if (pid == 0) {
            Protect({'k', 0});
            _exit(0);
        }
        const long delay = static_cast<long>(rng() % static_cast<unsigned long>(spanMicros + 1));
        // Microseconds are split into seconds and nanoseconds: 1250000 becomes 1 s and 250000000
        // ns.
        timespec pause{delay / 1000000, (delay % 1000000) * 1000};
        nanosleep(&pause, nullptr);
        // A child that has already finished stays a zombie until waitpid collects it, so the pid
        // still belongs to it and the signal changes nothing. After waitpid no child can write to
        // the store while StoreState reads it.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        const std::string state = StoreState();
        absent += state == "absent";
        whole += state == "whole";
        if (state != "absent" && state != "whole") {
            ++partial;
            ADD_FAILURE() << state;
        }
        // Whatever the kill left, the next use goes on.
        keystore::ForgetLoadedKeys();
        Bytes blob = Protect({'n', 0});
        usableAfter += !blob.empty() && Unprotect(blob) == ERROR_SUCCESS;
    }
    Figure("%ld kills across a first use of ~%ld us: %ld absent, %ld whole, %ld partial; "
           "%ld stores usable afterwards",
           kills, spanMicros, absent, whole, partial, usableAfter);
    EXPECT_EQ(partial, 0);
    EXPECT_EQ(usableAfter, kills);
}

// Writes the golden files; run once, on purpose:
//   trust_test --gtest_also_run_disabled_tests --gtest_filter='*WriteGolden*'
TEST(TrustTest, DISABLED_WriteGolden) {
    const GoldenInputs fixed;
    const unsigned char* key = fixed.key;
    const unsigned char* salt = fixed.salt;
    const unsigned char* nonce = fixed.nonce;
    const keystore::KeyId id = GoldenId();
    keystore::MasterKey master{id, key, nullptr};
    unsigned char record[keyfile::kFileSize];
    keyfile::Encode(id, 1765756800, key, record);
    fs::create_directories(kGoldenDir);
    std::ofstream(kGoldenDir + "/key.hex") << hex::Encode(record, sizeof record) << "\n";

    // Unlike Protect, this uses one salt and nonce for every blob, so the same inputs give the
    // same bytes whenever they are sealed. TheWriterStillWritesTheGoldenBytes depends on that.
    auto seal = [&](Bytes data, Bytes entropy, std::string description) {
        Bytes out(blob::kOverhead + description.size() + data.size());
        blob::Seal(master, salt, nonce, {entropy.data(), entropy.size()}, description,
                   {data.data(), data.size()}, out.data());
        return out;
    };
    auto hexOr = [](const Bytes& b) { return b.empty() ? std::string("-") : ToHex(b); };
    std::ofstream out(kGoldenDir + "/blobs.txt");
    out << "# name outcome entropy description data blob (hex; - for none)\n";
    // The description is written as plain text and read back with >>, so it must hold no space and
    // must not be a lone -.
    auto line = [&](const std::string& name, const std::string& outcome, const Bytes& entropy,
                    const std::string& description, const Bytes& data, const Bytes& blob) {
        out << name << " " << outcome << " " << hexOr(entropy) << " "
            << (description.empty() ? "-" : description) << " " << hexOr(data) << " " << ToHex(blob)
            << "\n";
    };
    const Bytes password = {'h', 'u', 'n', 't', 'e', 'r', '2', 0};
    const Bytes accented = {'p', 0xE4, 's', 's', 'w', 'o', 'r', 'd', 0}; // code page 1252
    const Bytes entropy = {'v', 'e', 'l', 'm', 'o', 'r'};
    const Bytes plain = seal(password, {}, "");
    line("made-password", "opens", {}, "", password, plain);
    line("made-accented-with-entropy", "opens", entropy, "", accented, seal(accented, entropy, ""));
    line("made-described", "opens", {}, "profile", {'x', 0}, seal({'x', 0}, {}, "profile"));
    line("made-empty", "opens", {}, "", {}, seal({}, {}, ""));
    Bytes tampered = plain;
    tampered[70] ^= 0x01;
    line("tampered-ciphertext", "invalid-data", {}, "", password, tampered);
    Bytes otherKey = plain;
    // Byte 8 is the first of the key's id, so this blob asks for a key that is not in the store.
    otherKey[8] ^= 0x01;
    line("unknown-key", "bad-key", {}, "", password, otherKey);
    line("truncated", "invalid-data", {}, "", password, Bytes(plain.begin(), plain.end() - 1));
    // The blob itself is whole; it was sealed with another entropy than the one listed here.
    line("wrong-entropy", "invalid-data", {'w', 'r', 'o', 'n', 'g'}, "", accented,
         seal(accented, entropy, ""));
}

} // namespace
