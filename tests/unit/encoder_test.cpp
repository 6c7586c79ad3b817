// The encoder through a recording CryptProtectData.

#include "platform/hex.h"
#include "src/password_encoder.h"
#include "tests/support/environment.h"
#include "tests/unit/fake_data_protection.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Checks EncryptPassword through the fake CryptProtectData and LocalFree: a test sets the blob or
// the result in the global g_fake, encrypts, then reads back the hex string and what the fakes
// recorded. SetUp clears g_fake and picks an English UTF-8 locale before each test, since the
// expected bytes are those of code page 1252. The last test reads only the warning text and sets a
// locale for each row.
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
    // The row built from this checks agreement with hex::Encode over all 256 values; the short
    // rows pin the digits themselves.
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
        // Without a reset for each row, releases would add up and the check for exactly one would
        // fail from the second row on.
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
    // Each password arrives as code page 1252 bytes plus one zero: the accented e is E9, the euro
    // sign 80, and a character the page lacks is a question mark. An empty password still sends
    // its zero.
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
    // Equality rules out any further flag, such as CRYPTPROTECT_LOCAL_MACHINE, which would let
    // other users of the computer decrypt. The value is that of the last call.
    EXPECT_EQ(g_fake.flags, static_cast<DWORD>(CRYPTPROTECT_UI_FORBIDDEN));
    EXPECT_TRUE(g_fake.optionalArgumentsNull);
    // The loop does not reset g_fake, so this totals one call for each row and changes when a row
    // is added.
    EXPECT_EQ(g_fake.protectCalls, 5);
}

TEST_F(EncoderTest, FailureLeavesTheOutputAsPassedAndReleasesNothing) {
    g_fake.result = FALSE;
    wxString out;
    wxString& returned = EncryptPassword(wxT("secret"), out);
    EXPECT_EQ(&returned, &out);
    EXPECT_TRUE(out.empty());
    // The fake returns before it allocates, so there is no buffer to give back.
    EXPECT_EQ(g_fake.releases, 0);
    EXPECT_EQ(g_fake.protectCalls, 1);
}

// The warning names each changed character by position and says what it
// becomes, as Windows converts it: a look-alike, a question mark, or two for a
// character beyond U+FFFF; the sentence fits whatever mix there is.
TEST_F(EncoderTest, TheWarningSaysWhatTheCharactersBecome) {
    const std::string lacks = " of the password cannot be stored in code page ";
    const struct {
        const char* locale;
        const wchar_t* password;
        std::string says; // empty: no warning
    } cases[] = {
        {"en_US.UTF-8", L"caf\u00e9", ""},
        {"en_US.UTF-8", L"\u0436", "Character 1" + lacks + "1252 and becomes a question mark."},
        {"en_US.UTF-8", L"x\u0101y",
         "Character 2" + lacks + "1252 and becomes a similar-looking character."},
        {"en_US.UTF-8", L"a\U0001F600",
         "Character 2" + lacks + "1252 and becomes two question marks."},
        {"ja_JP.UTF-8", L"\U0001F600",
         "Character 1" + lacks + "932 and becomes two question marks."},
        {"ru_RU.UTF-8", L"\u0444\u00e4",
         "Character 2" + lacks + "1251 and becomes a similar-looking character."},
        {"en_US.UTF-8", L"\u0436\u0444",
         "Characters 1 and 2" + lacks + "1252 and become question marks."},
        {"en_US.UTF-8", L"\u0101\u0113\u012b",
         "Characters 1-3" + lacks + "1252 and become similar-looking characters."},
        {"en_US.UTF-8", L"\u0436\u0101",
         "Characters 1 and 2" + lacks +
             "1252 and become similar-looking characters or question marks."},
        {"en_US.UTF-8", L"\u00e9\U0001F600x\u0436",
         "Characters 2 and 4" + lacks +
             "1252 and become question marks, two for each emoji or other character beyond "
             "U+FFFF."},
        {"en_US.UTF-8", L"\u0101\U0001F600",
         "Characters 1 and 2" + lacks +
             "1252 and become similar-looking characters or question marks, two for each emoji "
             "or other character beyond U+FFFF."},
    };
    for (const auto& c : cases) {
        // Replaces the locale from SetUp; the code page named in the text follows from it, such as
        // 932 for ja_JP.
        setenv("LC_ALL", c.locale, 1);
        // Positions count characters, not UTF-16 units: in the row with 2 and 4 the emoji is 2, x
        // is 3 and the last letter is 4.
        EXPECT_EQ(DescribeCharactersChanged(c.password).utf8_string(), c.says)
            << c.locale << " " << wxString(c.password).utf8_string();
    }
}

} // namespace
