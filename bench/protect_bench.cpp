// The cost of protecting a password, beside the cryptography it cannot avoid.

#include "platform/data_protection.h"
#include "platform/hex.h"
#include "src/password_encoder.h"
#include "tests/support/temp_store.h"

#include <benchmark/benchmark.h>
#include <sodium.h>

#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

wxString Password(int length) {
    return wxString(static_cast<size_t>(length), wxT('p'));
}

void BM_EncryptPassword(benchmark::State& state) {
    const wxString password = Password(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        wxString encrypted;
        benchmark::DoNotOptimize(EncryptPassword(password, encrypted));
    }
}

// The floor: the key derivation and the authenticated encryption of the same
// bytes (password and its zero), with the master key already in memory. Salt
// and nonce are drawn in one call, as the protection draws them: the least
// the cryptography needs of the system's generator.
void BM_CryptoFloor(benchmark::State& state) {
    const std::size_t size = static_cast<std::size_t>(state.range(0)) + 1;
    std::vector<unsigned char> plain(size, 'p'), out(size + 84);
    unsigned char master[32], random[16 + 24], key[32], header[64] = {};
    const unsigned char* salt = random;
    const unsigned char* nonce = random + 16;
    unsigned char personal[16] = {'v', 'e', 'l', 'm', 'o', 'r', '/',
                                  'b', 'l', 'o', 'b', '/', 'v', '1'};
    randombytes_buf(master, sizeof master);
    for (auto _ : state) {
        randombytes_buf(random, sizeof random);
        crypto_generichash_blake2b_salt_personal(key, sizeof key, nullptr, 0, master, sizeof master,
                                                 salt, personal);
        crypto_aead_xchacha20poly1305_ietf_encrypt(out.data() + 64, nullptr, plain.data(), size,
                                                   header, sizeof header, nullptr, nonce, key);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_CryptUnprotectData(benchmark::State& state) {
    const wxString password = Password(static_cast<int>(state.range(0)));
    wxString encrypted;
    EncryptPassword(password, encrypted);
    std::vector<BYTE> blob(encrypted.length() / 2);
    for (std::size_t i = 0; i < blob.size(); ++i) {
        blob[i] =
            static_cast<BYTE>(std::stoi(encrypted.substr(2 * i, 2).ToStdString(), nullptr, 16));
    }
    for (auto _ : state) {
        DATA_BLOB in{static_cast<DWORD>(blob.size()), blob.data()};
        DATA_BLOB out{};
        if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, 1, &out)) {
            state.SkipWithError("does not open");
            break;
        }
        LocalFree(out.pbData);
    }
}

// The hex step alone: a blob of the size the password gives, written out
// into a new string's characters, as EncryptPassword writes it.
void BM_HexOnly(benchmark::State& state) {
    std::vector<unsigned char> blob(static_cast<std::size_t>(state.range(0)) + 1 + 84, 0xA5);
    for (auto _ : state) {
        std::wstring out;
        out.resize(2 * blob.size());
        hex::EncodeWide(blob.data(), blob.size(), &out[0]);
        benchmark::DoNotOptimize(out.data());
    }
}

BENCHMARK(BM_EncryptPassword)->Arg(1)->Arg(8)->Arg(64)->Arg(1024);
BENCHMARK(BM_CryptoFloor)->Arg(1)->Arg(8)->Arg(64)->Arg(1024);
BENCHMARK(BM_CryptUnprotectData)->Arg(8)->Arg(1024);
BENCHMARK(BM_HexOnly)->Arg(8)->Arg(1024);

} // namespace

int main(int argc, char** argv) {
    // Never the user's own key store. With VELMOR_TEST_KEYRING=1 inside a
    // session of its own with a login keyring, the store is bound to it; the
    // figures are then those of a bound store once its key is loaded.
    TempDataHome home;
    wxString first;
    EncryptPassword(Password(8), first);
    const bool bound = access((home.store() + "/login-keyring").c_str(), F_OK) == 0;
    std::fprintf(stderr, "key store: %s\n",
                 first.empty() ? "cannot protect"
                 : bound       ? "bound to the login keyring"
                               : "protected by file permissions only");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
