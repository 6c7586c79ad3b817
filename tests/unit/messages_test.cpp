// Messages: values put into a sentence byte for byte, in the order the
// language needs, and the English text whenever a translation cannot be had.

#include "platform/messages.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <cstring>
#include <string>

namespace {

TEST(MessagesTest, FillPutsEachValueWhereItsPlaceholderStands) {
    const std::string latin1 = "/tmp/gr\xfc\xdf"; // not UTF-8, as a file name may be
    const struct {
        const char* format;
        std::initializer_list<std::string> values;
        std::string expected;
    } cases[] = {
        {"cannot read '%s': %s", {"a b", "No such file"}, "cannot read 'a b': No such file"},
        {"%2$s: %1$s", {"first", "second"}, "second: first"},
        {"%1$s and %1$s", {"x"}, "x and x"},
        {"%s", {latin1}, latin1},
        // A value is not read as a format.
        {"%s then %s", {"%s", "%2$s"}, "%s then %2$s"},
        {"100%% sure: %s", {"yes"}, "100% sure: yes"},
        // Placeholders without a value, and lone percent signs, stay as written.
        {"%s and %s", {"one"}, "one and %s"},
        {"%3$s", {"one", "two"}, "%3$s"},
        {"%0$s %$s %1$d %", {"one"}, "%0$s %$s %1$d %"},
        {"%99999999999999999999$s", {"one"}, "%99999999999999999999$s"},
        {"", {"unused"}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Fill(c.format, c.values), c.expected) << c.format;
    }
}

// The window's texts: the same rules, with "%u" for a number's place; no
// other directive is ever read, however a catalog words it.
TEST(MessagesTest, FillTextPutsValuesInAndReadsNoOtherDirective) {
    const struct {
        const wchar_t* format;
        std::initializer_list<wxString> values;
        const wchar_t* expected;
    } cases[] = {
        {L"Zeichen %s in Codepage %u", {"3", "1252"}, L"Zeichen 3 in Codepage 1252"},
        {L"%2$u: %1$s", {"a", "1251"}, L"1251: a"},
        {L"\u00ab%s\u00bb %s", {L"\u043f", "x"}, L"\u00ab\u043f\u00bb x"},
        {L"%s %n %x %p %d %ls %c %%", {"v"}, L"v %n %x %p %d %ls %c %"},
        {L"%s%s%s%s", {"a", "%s"}, L"a%s%s%s"},
        {L"%1$n %99$s %", {"one"}, L"%1$n %99$s %"},
        {L"%\u0173 %\u0100", {"one"}, L"%\u0173 %\u0100"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FillText(c.format, c.values), wxString(c.expected)) << wxString(c.format);
    }
}

TEST(MessagesTest, WithoutATranslationTheEnglishTextComesBackAsItIs) {
    EXPECT_EQ(Localized("the passwords differ; nothing was protected"),
              "the passwords differ; nothing was protected");
    EXPECT_EQ(LocalizedPlural("%s key", "%s keys", 1), "%s key");
    EXPECT_EQ(LocalizedPlural("%s key", "%s keys", 2), "%s keys");
#ifndef _WIN32
    EXPECT_EQ(ErrorText(ENOENT), "No such file or directory");
    EXPECT_EQ(ErrorText(99999), "unknown error 99999");
#endif
}

TEST(MessagesTest, TheWindowsMessagesAreUtf8WhateverTheLocale) {
    std::string text;
    MessagesInUtf8(true);
    ASSERT_TRUE(InLocale(wxString(L"Schl\u00fcssel \u043a\u043b\u044e\u0447"), text));
    EXPECT_EQ(text, "Schl\xc3\xbcssel \xd0\xba\xd0\xbb\xd1\x8e\xd1\x87");
    EXPECT_EQ(MessageText(text), wxString(L"Schl\u00fcssel \u043a\u043b\u044e\u0447"));
    // Bytes that are not UTF-8 still read as something rather than nothing.
    EXPECT_EQ(MessageText("/tmp/gr\xfc\xdf").length(), std::strlen("/tmp/gr\xfc\xdf"));
    MessagesInUtf8(false);
}

} // namespace
