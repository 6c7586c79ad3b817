// The encoder through a recording CryptProtectData.

#include "platform/hex.h"
#include "src/password_encoder.h"
#include "tests/support/environment.h"
#include "tests/unit/fake_data_protection.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

class EncoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_fake = FakeProtection{};
        m_environment.Set("LC_ALL", "en_US.UTF-8");
    }

private:
    ScopedEnvironment m_environment;
};

TEST_F(EncoderTest, WritesEveryBlobByteAsTwoLowercaseDigits) {
    std::vector<BYTE> every(256);
    for (int i = 0; i < 256; ++i) {
        every[i] = static_cast<BYTE>(i);
    }
    const std::string everyHex = hex::Encode(every.data(), every.size());
    const struct {
        std::vector<BYTE> blob;
        std::string hex;
    } cases[] = {
        {{0x00, 0x0F, 0xA5, 0xFF}, "000fa5ff"},
        {{0x7E}, "7e"},
        {{}, ""},
        {every, everyHex},
    };
    for (const auto& c : cases) {
        g_fake = FakeProtection{};
        g_fake.blob = c.blob;
        wxString out;
        wxString& returned = EncryptPassword(wxT("pw"), out);
        EXPECT_EQ(&returned, &out);
        EXPECT_EQ(out.ToStdString(), c.hex);
        // The blob is wiped, then released, whatever its length.
        EXPECT_EQ(g_fake.releases, 1);
        EXPECT_EQ(g_fake.released, g_fake.handedOut);
        EXPECT_EQ(g_fake.bytesAtRelease, std::vector<BYTE>(c.blob.size(), 0));
    }
}

TEST_F(EncoderTest, ProtectsTheCodePageBytesAndOneZeroForTheCurrentUserOnly) {
    g_fake.blob = {1};
    const struct {
        const wchar_t* password;
        std::vector<BYTE> input;
    } cases[] = {
        {L"A", {0x41, 0x00}},
        {L"hunter2", {'h', 'u', 'n', 't', 'e', 'r', '2', 0x00}},
        {L"caf\u00e9 \u20ac", {'c', 'a', 'f', 0xE9, ' ', 0x80, 0x00}},
        {L"\u4e2d", {'?', 0x00}},
        {L"", {0x00}},
    };
    for (const auto& c : cases) {
        wxString out;
        EncryptPassword(c.password, out);
        EXPECT_EQ(g_fake.input, c.input) << wxString(c.password).utf8_str().data();
    }
    EXPECT_EQ(g_fake.flags, static_cast<DWORD>(CRYPTPROTECT_UI_FORBIDDEN));
    EXPECT_TRUE(g_fake.optionalArgumentsNull);
    EXPECT_EQ(g_fake.protectCalls, 5);
}

TEST_F(EncoderTest, FailureLeavesTheOutputAsPassedAndReleasesNothing) {
    g_fake.result = FALSE;
    wxString out;
    wxString& returned = EncryptPassword(wxT("secret"), out);
    EXPECT_EQ(&returned, &out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(g_fake.releases, 0);
    EXPECT_EQ(g_fake.protectCalls, 1);
}

} // namespace
