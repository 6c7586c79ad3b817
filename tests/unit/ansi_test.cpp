// Passwords become the bytes Windows' ANSI code page for the locale gives.

#include "ansi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

class AnsiTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : kVariables) {
            const char* value = std::getenv(name);
            m_saved.emplace_back(value != nullptr ? value : "");
            unsetenv(name);
        }
    }
    void TearDown() override {
        for (std::size_t i = 0; i < m_saved.size(); ++i) {
            if (!m_saved[i].empty()) {
                setenv(kVariables[i], m_saved[i].c_str(), 1);
            } else {
                unsetenv(kVariables[i]);
            }
        }
    }

private:
    static constexpr const char* kVariables[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    std::vector<std::string> m_saved;
};

TEST_F(AnsiTest, EachLocaleGetsItsWindowsCodePage) {
    const struct {
        const char* locale;
        unsigned codePage;
        const wchar_t* text;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"C", 1252, L"\u00e9", {0xE9}},
        {"en_US.UTF-8", 1252, L"\u20ac\u00fc", {0x80, 0xFC}},
        {"de_DE.UTF-8", 1252, L"\u0142", {'?'}},
        {"pl_PL.UTF-8", 1250, L"\u0142", {0xB3}},
        {"ru_RU.UTF-8", 1251, L"\u0416", {0xC6}},
        {"sr_RS.UTF-8@latin", 1250, L"\u0161", {0x9A}},
        {"el_GR.UTF-8", 1253, L"\u03a9", {0xD9}},
        {"tr_TR.UTF-8", 1254, L"\u015f", {0xFE}},
        {"he_IL.UTF-8", 1255, L"\u05d0", {0xE0}},
        {"ar_SA.UTF-8", 1256, L"\u0639", {0xDA}},
        {"lt_LT.UTF-8", 1257, L"\u0105", {0xE0}},
        {"vi_VN.UTF-8", 1258, L"\u01b0", {0xFD}},
        {"th_TH.UTF-8", 874, L"\u0e01", {0xA1}},
        {"ja_JP.UTF-8", 932, L"\u3042", {0x82, 0xA0}},
        {"zh_CN.UTF-8", 936, L"\u4e2d", {0xD6, 0xD0}},
        {"zh_TW.UTF-8", 950, L"\u4e2d", {0xA4, 0xA4}},
        {"ko_KR.UTF-8", 949, L"\uac00", {0xB0, 0xA1}},
        {"en_US.UTF-8", 1252, L"a\U0001F600b", {'a', '?', 'b'}},
    };
    for (const auto& c : cases) {
        setenv("LC_ALL", c.locale, 1);
        EXPECT_EQ(AnsiCodePage(), c.codePage) << c.locale;
        SecureBytes bytes = ToAnsiCodePage(c.text);
        EXPECT_EQ(std::vector<unsigned char>(bytes.data(), bytes.data() + bytes.size()), c.bytes)
            << c.locale;
        EXPECT_EQ(bytes.data()[bytes.size()], 0) << "terminated";
        if (std::find(c.bytes.begin(), c.bytes.end(), '?') == c.bytes.end()) {
            EXPECT_EQ(FromAnsiCodePage(bytes.data(), bytes.size()), wxString(c.text)) << c.locale;
        }
    }
}

TEST_F(AnsiTest, TheLocaleVariablesApplyInTheCLibrarysOrder) {
    setenv("LANG", "ru_RU.UTF-8", 1);
    setenv("LC_CTYPE", "el_GR.UTF-8", 1);
    EXPECT_EQ(AnsiCodePage(), 1253u);
    setenv("LC_ALL", "ja_JP.UTF-8", 1);
    EXPECT_EQ(AnsiCodePage(), 932u);
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    EXPECT_EQ(AnsiCodePage(), 1251u);
    unsetenv("LANG");
    EXPECT_EQ(AnsiCodePage(), 1252u);
}

} // namespace
