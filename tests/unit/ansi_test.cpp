// Passwords become the bytes Windows' ANSI code page for the locale gives.

#include "platform/ansi.h"
#include "platform/hex.h"
#include "platform/linux/code_pages.h"
#include "tests/support/code_page_reference.h"
#include "tests/support/environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Each test starts with none of the three locale variables set, so the code page follows from what
// the test sets and not from the locale of whoever runs it. A gtest fixture is made anew for each
// test, so nothing set up here is shared between two of them.
class AnsiTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
            m_environment.Unset(name);
        }
    }

private:
    ScopedEnvironment m_environment;
};

// Every case selects its locale through LC_ALL, which outranks the other two variables, and then
// checks the code page, the converted bytes, the zero after them and, where nothing was lost, the
// way back to the text.
TEST_F(AnsiTest, EachLocaleGetsItsWindowsCodePage) {
    const struct {
        const char* locale;
        unsigned codePage;
        const wchar_t* text;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"C", 1252, L"\u00e9", {0xE9}},
        {"en_US.UTF-8", 1252, L"\u20ac\u00fc", {0x80, 0xFC}},
        {"de_DE.UTF-8", 1252, L"\u0416", {'?'}},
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
        {"en_US.UTF-8", 1252, L"a\U0001F600b", {'a', '?', '?', 'b'}},
    };
    for (const auto& c : cases) {
        setenv("LC_ALL", c.locale, 1);
        EXPECT_EQ(AnsiCodePage(), c.codePage) << c.locale;
        SecureBytes bytes = ToAnsiCodePage(c.text);
        EXPECT_EQ(std::vector<unsigned char>(bytes.data(), bytes.data() + bytes.size()), c.bytes)
            << c.locale;
        // The zero lies at index size(), so it is not counted, but it must be there for code that
        // reads the bytes as a C string.
        EXPECT_EQ(bytes.data()[bytes.size()], 0) << "terminated";
        // A '?' among the expected bytes marks a character the code page could not hold, such as
        // U+0416 in 1252. It cannot be recovered, so only the other cases are converted back.
        if (std::find(c.bytes.begin(), c.bytes.end(), '?') == c.bytes.end()) {
            EXPECT_EQ(FromAnsiCodePage(bytes.data(), bytes.size()), wxString(c.text)) << c.locale;
        }
    }
}

// The bytes Windows' WideCharToMultiByte gives with default flags where the
// code page lacks a character: a look-alike where it has one, else '?', and
// each half of a surrogate pair on its own.
TEST_F(AnsiTest, CharactersTheCodePageLacksBecomeWhatWindowsMakesOfThem) {
    // One text can mix kept, replaced and lost characters: in 1252, x U+0101 U+0436 U+00E9 y
    // becomes x, a, ?, E9, y. There is no check of the way back here, because a look-alike no
    // longer tells which character it came from: the 8 made from U+221E reads as a plain 8.
    const struct {
        const char* locale;
        const wchar_t* text;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"en_US.UTF-8", L"x\u0101\u0436\u00e9y", {'x', 'a', '?', 0xE9, 'y'}},
        {"en_US.UTF-8", L"\u221e\uff21\u3000\u0141", {'8', 'A', ' ', 'L'}},
        {"en_US.UTF-8", L"\u0081\u2018\u20ac", {0x81, 0x91, 0x80}},
        {"en_US.UTF-8", L"\U0001F600", {'?', '?'}},
        {"en_US.UTF-8", L"\U0010FFFF\U00010000", {'?', '?', '?', '?'}},
        {"ja_JP.UTF-8", L"\u00a5\ue000\u0101", {0x5C, 0xF0, 0x40, '?'}},
        {"ja_JP.UTF-8", L"\U0001F600\u3042", {'?', '?', 0x82, 0xA0}},
        {"zh_CN.UTF-8", L"\u0101\u00b7\u0080", {0xA8, 0xA1, 0xA1, 0xA4, '?'}},
        {"zh_TW.UTF-8", L"\U00020000\u5341", {'?', '?', 0xA4, 0x51}},
        {"ko_KR.UTF-8", L"\u20a9\uad6d", {0x5C, 0xB1, 0xB9}},
        {"pl_PL.UTF-8", L"\u0101\u0141", {'a', 0xA3}},
        {"ru_RU.UTF-8", L"\u00e4\u0491", {'a', 0xB4}},
        {"el_GR.UTF-8", L"\u0101\u0386", {'a', 0xA2}},
        {"tr_TR.UTF-8", L"\u0101\u011f", {'a', 0xF0}},
        {"he_IL.UTF-8", L"\ufb2c\u05b0\u0101", {'?', 0xC0, '?'}},
        {"ar_SA.UTF-8", L"\u06af\u0101", {0x90, '?'}},
        {"lt_LT.UTF-8", L"\u0101\u0416", {0xE2, '?'}},
        {"vi_VN.UTF-8", L"\u1ea0\u0300\u0101", {'?', 0xCC, '?'}},
        {"th_TH.UTF-8", L"\u0101\u20ac", {'?', 0x80}},
    };
    for (const auto& c : cases) {
        setenv("LC_ALL", c.locale, 1);
        const SecureBytes bytes = ToAnsiCodePage(c.text);
        EXPECT_EQ(std::vector<unsigned char>(bytes.data(), bytes.data() + bytes.size()), c.bytes)
            << c.locale << " " << wxString(c.text).utf8_string();
        EXPECT_EQ(bytes.data()[bytes.size()], 0) << "terminated";
    }
}

// LC_ALL wins over LC_CTYPE, and LC_CTYPE over LANG. Each step changes the winner: Greek from
// LC_CTYPE gives 1253 although LANG is Russian, LC_ALL then gives 932, removing both leaves LANG's
// 1251, and with nothing set the result is 1252.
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

// The Windows code page of each locale the C library supports, by code page.
// Locales are written language_TERRITORY[@modifier], without a codeset.
struct ExpectedCodePage {
    unsigned codePage;
    // Must not be empty. EveryCharacterConvertsAsItDoesAloneInEveryCodePage takes the first name
    // of a page's first group and appends ".UTF-8", so that name should carry no modifier, which
    // would have to follow the codeset.
    std::vector<const char*> locales;
};

// The one table behind the locale tests, built on the first call and then shared by reference. A
// code page may have more than one group, as 1252 does, so callers must not take the page for a
// unique key.
const std::vector<ExpectedCodePage>& ExpectedCodePages() {
    // clang-format off
    static const std::vector<ExpectedCodePage> expected = {
        {874, {"th_TH"}},
        {932, {"ja_JP"}},
        {936, {"zh_CN", "zh_SG"}},
        {949, {"ko_KR"}},
        // Chinese in Traditional characters, whatever the spoken language.
        {950, {"zh_TW", "zh_HK", "cmn_TW", "hak_TW", "lzh_TW", "nan_TW"}},
        {1250, {"bs_BA", "cs_CZ", "csb_PL", "hr_HR", "hu_HU", "pl_PL", "ro_RO", "sk_SK", "sl_SI",
                "sq_AL", "sq_MK", "sr_RS@latin", "szl_PL", "tk_TM"}},
        {1251, {"be_BY", "bg_BG", "cv_RU", "ky_KG", "mhr_RU", "mk_MK", "mn_MN", "ru_RU", "ru_UA",
                "sah_RU", "sr_ME", "sr_RS", "tg_TJ", "tt_RU", "uk_UA", "uz_UZ@cyrillic"}},
        {1253, {"el_GR", "el_GR@euro", "el_CY"}},
        {1254, {"tr_TR", "tr_CY", "az_AZ", "ku_TR", "uz_UZ"}},
        {1255, {"he_IL"}},
        {1256, {"ar_AE", "ar_BH", "ar_DZ", "ar_EG", "ar_IN", "ar_IQ", "ar_JO", "ar_KW", "ar_LB",
                "ar_LY", "ar_MA", "ar_OM", "ar_QA", "ar_SA", "ar_SD", "ar_SS", "ar_SY", "ar_TN",
                "ar_YE", "az_IR", "ckb_IQ", "fa_IR", "pa_PK", "sd_IN", "ug_CN", "ur_IN", "ur_PK"}},
        {1257, {"et_EE", "lt_LT", "lv_LV", "sgs_LT"}},
        {1258, {"vi_VN"}},
        // Western European and other Latin-script locales.
        {1252, {"C", "POSIX", "af_ZA", "br_FR", "br_FR@euro", "ca_AD", "ca_ES", "ca_ES@euro",
                "ca_ES@valencia", "ca_FR", "ca_IT", "cy_GB", "da_DK", "de_AT", "de_AT@euro",
                "de_BE", "de_BE@euro", "de_CH", "de_DE", "de_DE@euro", "de_LI", "de_LU",
                "de_LU@euro", "dsb_DE", "en_AG", "en_AU", "en_BW", "en_CA", "en_GB", "en_HK",
                "en_IE", "en_IE@euro", "en_IN", "en_NG", "en_NZ", "en_PH", "en_SC", "en_SG",
                "en_US", "en_ZA", "en_ZM", "en_ZW", "es_AR", "es_BO", "es_CL", "es_CO", "es_CR",
                "es_CU", "es_DO", "es_EC", "es_ES", "es_ES@euro", "es_GT", "es_HN", "es_MX",
                "es_NI", "es_PA", "es_PE", "es_PR", "es_PY", "es_SV", "es_US", "es_UY", "es_VE",
                "eu_ES", "eu_ES@euro", "eu_FR", "eu_FR@euro", "ff_SN", "fi_FI", "fi_FI@euro",
                "fil_PH", "fo_FO", "fr_BE", "fr_BE@euro", "fr_CA", "fr_CH", "fr_FR", "fr_FR@euro",
                "fr_LU", "fr_LU@euro", "fy_DE", "fy_NL", "ga_IE", "ga_IE@euro", "gd_GB", "gl_ES",
                "gl_ES@euro", "ha_NG", "hsb_DE", "id_ID", "ig_NG", "is_IS", "it_CH", "it_IT",
                "it_IT@euro", "kl_GL", "lb_LU", "ms_MY", "nb_NO", "nl_AW", "nl_BE", "nl_BE@euro",
                "nl_NL", "nl_NL@euro", "nn_NO", "nso_ZA", "oc_FR", "pap_AW", "pap_CW", "pt_BR",
                "pt_PT", "pt_PT@euro", "quz_PE", "rw_RW", "se_NO", "sv_FI", "sv_FI@euro", "sv_SE",
                "sw_KE", "sw_TZ", "tl_PH", "tn_ZA", "wo_SN", "xh_ZA", "yo_NG", "zu_ZA"}},
        // No ANSI code page of their own on Windows (it gives them CP_ACP, and
        // so 1252), or no Windows locale for the language in their script.
        {1252, {"aa_DJ", "aa_ER", "aa_ER@saaho", "aa_ET", "agr_PE", "ak_GH", "am_ET", "an_ES",
                "anp_IN", "as_IN", "ast_ES", "ayc_PE", "be_BY@latin", "bem_ZM", "ber_DZ", "ber_MA",
                "bhb_IN", "bho_IN", "bho_NP", "bi_VU", "bn_BD", "bn_IN", "bo_CN", "bo_IN", "brx_IN",
                "byn_ER", "ce_RU", "chr_US", "crh_UA", "de_IT", "doi_IN", "dv_MV", "dz_BT", "en_DK",
                "en_IL", "eo", "fur_IT", "gez_ER", "gez_ER@abegede", "gez_ET", "gez_ET@abegede",
                "gu_IN", "gv_GB", "hi_IN", "hif_FJ", "hne_IN", "ht_HT", "hy_AM", "ia_FR", "ik_CA",
                "iu_CA", "ka_GE", "kab_DZ", "kk_KZ", "km_KH", "kn_IN", "kok_IN", "ks_IN",
                "ks_IN@devanagari", "kw_GB", "lg_UG", "li_BE", "li_NL", "lij_IT", "ln_CD", "lo_LA",
                "mag_IN", "mai_IN", "mai_NP", "mfe_MU", "mg_MG", "mi_NZ", "miq_NI", "mjw_IN",
                "ml_IN", "mni_IN", "mnw_MM", "mr_IN", "mt_MT", "my_MM", "nan_TW@latin", "nds_DE",
                "nds_NL", "ne_NP", "nhn_MX", "niu_NU", "niu_NZ", "nr_ZA", "om_ET", "om_KE", "or_IN",
                "os_RU", "pa_IN", "ps_AF", "raj_IN", "rif_MA", "sa_IN", "sat_IN", "sc_IT",
                "sd_IN@devanagari", "shn_MM", "shs_CA", "si_LK", "sid_ET", "sm_WS", "so_DJ",
                "so_ET", "so_KE", "so_SO", "ss_ZA", "st_ZA", "syr", "ta_IN", "ta_LK", "tcy_IN",
                "te_IN", "the_NP", "ti_ER", "ti_ET", "tig_ER", "to_TO", "tpi_PG", "ts_ZA",
                "tt_RU@iqtelif", "unm_US", "ve_ZA", "wa_BE", "wa_BE@euro", "wae_CH", "wal_ET",
                "yi_US", "yue_HK", "yuw_PG"}},
    };
    // clang-format on
    return expected;
}

// Turns the table round for lookups by name. A locale listed in two groups would end up with the
// later group's page without any message, so each name belongs in one group only.
std::map<std::string, unsigned> ExpectedByLocale() {
    std::map<std::string, unsigned> byLocale;
    for (const auto& group : ExpectedCodePages()) {
        for (const char* locale : group.locales) {
            byLocale[locale] = group.codePage;
        }
    }
    return byLocale;
}

// A locale name without its codeset: "sr_RS.UTF-8@latin" is "sr_RS@latin".
std::string WithoutCodeset(const std::string& locale) {
    // Names such as "eo" or "sr_RS@latin" have no dot and come back as they are.
    const std::size_t dot = locale.find('.');
    if (dot == std::string::npos) {
        return locale;
    }
    // Searching from the dot finds the modifier behind the codeset. For "ca_ES.UTF-8@valencia" the
    // parts kept are "ca_ES" and "@valencia"; without a modifier everything from the dot on is
    // dropped.
    const std::size_t at = locale.find('@', dot);
    return locale.substr(0, dot) + (at == std::string::npos ? "" : locale.substr(at));
}

// The same name with a codeset, placed before the modifier as in LANG.
std::string WithCodeset(const std::string& locale, const std::string& codeset) {
    // Without a modifier, find gives npos and substr(0, npos) is the whole name, so "ru_RU"
    // becomes "ru_RU.UTF-8". With one, "uz_UZ@cyrillic" becomes "uz_UZ.UTF-8@cyrillic".
    const std::size_t at = locale.find('@');
    return locale.substr(0, at) + "." + codeset +
           (at == std::string::npos ? "" : locale.substr(at));
}

// Each name is tried bare and with two spellings of the same codeset, and all three must agree:
// language, territory and modifier decide the code page, not the codeset.
TEST_F(AnsiTest, EveryLocaleNameGetsItsWindowsCodePage) {
    for (const auto& group : ExpectedCodePages()) {
        for (const std::string locale : group.locales) {
            for (const std::string& name :
                 {locale, WithCodeset(locale, "UTF-8"), WithCodeset(locale, "utf8")}) {
                setenv("LC_ALL", name.c_str(), 1);
                EXPECT_EQ(AnsiCodePage(), group.codePage) << name;
            }
        }
    }
}

// Names as people and programs spell them: in any case, with any codeset,
// as an alias with a codeset, as a locale's directory, or cut short.
TEST_F(AnsiTest, LocaleNamesInOtherSpellingsGetTheSameCodePage) {
    // The language alone is enough for a page, so the cut-off "ru_" and "ru_RU@" still give 1251,
    // while "_RU" and "@latin" name no language and fall back to 1252. The codeset does not decide
    // either: "kk_KZ.RK1048" stays at 1252, as kk_KZ has in the table.
    const struct {
        const char* locale;
        unsigned codePage;
    } cases[] = {
        {"RU_ru.utf8", 1251},
        {"SR_rs@LATIN", 1250},
        {"sr@latin", 1250},
        {"uz_UZ.utf8@Cyrillic", 1251},
        {"zh_TW.Big5", 950},
        {"zh_SG.GBK", 936},
        {"russian.UTF-8", 1251},
        {"Greek", 1253},
        {"japanese.sjis", 932},
        {"ja_JP.ujis", 932},
        {"ru_RU.KOI8-R", 1251},
        {"kk_KZ.RK1048", 1252},
        {"/usr/lib/locale/ru_RU.utf8", 1251},
        {"ru_", 1251},
        {"ru_RU@", 1251},
        {"_RU", 1252},
        {"@latin", 1252},
        {".", 1252},
        {"x", 1252},
    };
    for (const auto& c : cases) {
        setenv("LC_ALL", c.locale, 1);
        EXPECT_EQ(AnsiCodePage(), c.codePage) << c.locale;
    }
}

// Holds the table against the list installed with the C library. A locale that a newer library
// adds fails here until it gets a row in ExpectedCodePages, so the table cannot fall behind
// unnoticed on a machine that has the list.
TEST_F(AnsiTest, EveryLocaleTheCLibrarySupportsHasItsWindowsCodePage) {
    std::ifstream supported("/usr/share/i18n/SUPPORTED");
    if (!supported) {
        GTEST_SKIP() << "/usr/share/i18n/SUPPORTED is absent: the C library's locale list is "
                        "not installed (Debian's locales package)";
    }
    const std::map<std::string, unsigned> expected = ExpectedByLocale();
    std::size_t checked = 0;
    std::string line;
    while (std::getline(supported, line)) {
        std::istringstream fields(line);
        std::string locale;
        std::string codeset;
        // A line needs both a locale and a codeset, so blank lines drop out along with comments.
        // The first character is looked at only after both reads succeeded, when the name cannot
        // be empty.
        if (!(fields >> locale >> codeset) || locale[0] == '#') {
            continue;
        }
        const auto found = expected.find(WithoutCodeset(locale));
        if (found == expected.end()) {
            ADD_FAILURE() << locale << " is supported by the C library but has no Windows code "
                          << "page in this test: find Windows' value and add it";
            // Going on after the failure reports all the unknown locales in one run.
            continue;
        }
        // The name is tried as listed and with the second column as its codeset: "en_US" listed
        // with ISO-8859-1 is also tried as "en_US.ISO-8859-1". Any codeset in the listed name is
        // taken out first, or the second form would carry two.
        for (const std::string& name : {locale, WithCodeset(WithoutCodeset(locale), codeset)}) {
            setenv("LC_ALL", name.c_str(), 1);
            EXPECT_EQ(AnsiCodePage(), found->second) << name;
        }
        ++checked;
    }
    // If no line could be read as a locale, the loop would check nothing and the test would pass;
    // the count prevents that.
    EXPECT_GT(checked, 0u) << "no locale read from /usr/share/i18n/SUPPORTED";
}

// Each line pairs an alias with the locale it stands for. The target only tells which page to
// expect; LC_ALL gets the alias itself, so AnsiCodePage has to make sense of the bare alias.
TEST_F(AnsiTest, TheCLibrarysLocaleAliasesGetTheirLocalesCodePage) {
    std::ifstream aliases("/usr/share/locale/locale.alias");
    if (!aliases) {
        GTEST_SKIP() << "/usr/share/locale/locale.alias is absent";
    }
    const std::map<std::string, unsigned> expected = ExpectedByLocale();
    std::size_t checked = 0;
    std::string line;
    while (std::getline(aliases, line)) {
        std::istringstream fields(line);
        std::string alias;
        std::string target;
        if (!(fields >> alias >> target) || alias[0] == '#') {
            continue;
        }
        const auto found = expected.find(WithoutCodeset(target));
        // This has to stop the test, because found is dereferenced just below and end() refers to
        // no entry.
        ASSERT_NE(found, expected.end())
            << alias << " stands for " << target << ", which this test does not know";
        setenv("LC_ALL", alias.c_str(), 1);
        EXPECT_EQ(AnsiCodePage(), found->second) << alias << " (" << target << ")";
        ++checked;
    }
    EXPECT_GT(checked, 0u) << "no alias read from /usr/share/locale/locale.alias";
}

// The length is passed along so that zero bytes within the text are kept; the closing zero is left
// out.
std::string Bytes(const SecureBytes& bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The same bytes, followed by the zero byte that is not counted.
bool Same(const SecureBytes& bytes, const std::string& expected) {
    // Comparing the sizes first keeps memcmp within both buffers. The last test reads the byte
    // just past the counted ones, which the conversion must have set to zero.
    return bytes.size() == expected.size() &&
           std::memcmp(bytes.data(), expected.data(), expected.size()) == 0 &&
           bytes.data()[bytes.size()] == 0;
}

std::string Hex(const std::string& bytes) {
    return hex::Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// Every character of the Basic Multilingual Plane but the surrogates, and
// every 97th beyond it (each becomes its surrogate pair's two units).
std::vector<std::uint32_t> CodePointsToTry() {
    std::vector<std::uint32_t> codes;
    for (std::uint32_t code = 0; code < 0x10000; ++code) {
        // 0xD800 to 0xDFFF are halves of surrogate pairs and no characters of their own;
        // ValuesThatAreNoCharacterBecomeTheDefaultCharacter tries them. This leaves 63488 codes
        // from the first plane.
        if (code < 0xD800 || code > 0xDFFF) {
            codes.push_back(code);
        }
    }
    // The step is odd, so over the 10811 codes taken here the second half of the surrogate pair
    // passes through all of its 1024 values.
    for (std::uint32_t code = 0x10000; code <= 0x10FFFF; code += 97) {
        codes.push_back(code);
    }
    // The steps end at 0x10FFFA, so the last code point is added by hand. The list then has 63488
    // + 10811 + 1 = 74300 entries, none twice.
    codes.push_back(0x10FFFF);
    return codes;
}

// Each character converts as its units do in the tables, whatever stands
// around it: alone, between two letters and six times over (more bytes than
// two a character), and all of them in one long password.
TEST_F(AnsiTest, EveryCharacterConvertsAsItDoesAloneInEveryCodePage) {
    const auto started = std::chrono::steady_clock::now();
    const std::vector<std::uint32_t> codes = CodePointsToTry();
    std::map<unsigned, std::string> localeOf;
    for (const auto& group : ExpectedCodePages()) {
        // emplace keeps the entry that is already there, so each page is tried once, under the
        // first locale of its first group; 1252 runs as "C" and its second group changes nothing.
        localeOf.emplace(group.codePage, group.locales.front());
    }
    for (const auto& [codePage, locale] : localeOf) {
        setenv("LC_ALL", (locale + ".UTF-8").c_str(), 1);
        ASSERT_EQ(AnsiCodePage(), codePage) << locale;
        // The reference is asked for one character at a time, and the longer expected texts are
        // joined from its answers. A conversion that depends on a character's neighbours therefore
        // shows up as a difference.
        ReferenceConversion reference(codePage);
        ASSERT_TRUE(reference.Opened()) << "the tables have no CP" << codePage;
        std::size_t failures = 0;
        std::wstring everything;
        std::string everythingExpected;
        // Eight places: an a in front, a b at the end and six between them that are filled anew
        // for each character.
        std::wstring repeated(8, L'a');
        repeated[7] = L'b';
        std::string repeatedExpected;
        for (const std::uint32_t code : codes) {
            const std::string one = reference(code);
            const wchar_t character = static_cast<wchar_t>(code);
            std::fill(repeated.begin() + 1, repeated.end() - 1, character);
            // Starts again from a lone a for each character. For U+3042 in 932 the expected bytes
            // are a, six times 82 A0, and b: 14 bytes from 8 characters.
            repeatedExpected.assign(1, 'a');
            for (int i = 0; i < 6; ++i) {
                repeatedExpected += one;
            }
            repeatedExpected += 'b';
            // Every character adds its eight places, so the long password grows to 8 * 74300 =
            // 594400 characters.
            everything += repeated;
            everythingExpected += repeatedExpected;

            const SecureBytes alone = ToAnsiCodePage(wxString(character));
            const SecureBytes inside = ToAnsiCodePage(wxString(repeated));
            // The count goes up only on a mismatch, since && stops before it otherwise. The first
            // ten mismatches of a page are printed and the rest only counted, which keeps a broken
            // page from flooding the output.
            if ((!Same(alone, one) || !Same(inside, repeatedExpected)) && ++failures <= 10) {
                ADD_FAILURE() << "CP" << codePage << " U+" << std::hex << code << ": expected "
                              << Hex(one) << ", alone " << Hex(Bytes(alone)) << ", in a"
                              << "<6 of it>b " << Hex(Bytes(inside));
            }
        }
        EXPECT_EQ(failures, 0u) << "characters converted wrongly in CP" << codePage;
        // This single conversion reaches what the short ones cannot, such as a byte lost where a
        // long output has to grow.
        const SecureBytes all = ToAnsiCodePage(wxString(everything));
        EXPECT_TRUE(Same(all, everythingExpected))
            << "CP" << codePage << ": every character in one password";
    }
    std::cout << "[          ] " << codes.size() << " characters in " << localeOf.size()
              << " code pages, "
              << std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - started)
                     .count()
              << " ms\n";
}

// Passwords of every length made of the characters with the most bytes, so
// that the bytes outgrow any guess made from the number of characters.
TEST_F(AnsiTest, PasswordsOfTheLongestCharactersConvertAtEveryLength) {
    const struct {
        const char* locale;
        unsigned codePage;
        // wchar_t has 32 bits on Linux, so one of them holds even a character beyond U+FFFF.
        wchar_t character;
    } cases[] = {
        // Beyond U+FFFF: a surrogate pair, two units of a byte each.
        {"he_IL.UTF-8", 1255, 0x1F600},
        {"vi_VN.UTF-8", 1258, 0x1D11E},
        {"ja_JP.UTF-8", 932, 0x20000},
        // Two bytes for one unit.
        {"ja_JP.UTF-8", 932, 0x3042},
        {"zh_TW.UTF-8", 950, 0x4E2D},
        {"ko_KR.UTF-8", 949, 0xAC00},
        {"zh_CN.UTF-8", 936, 0xE000},
    };
    for (const auto& c : cases) {
        setenv("LC_ALL", c.locale, 1);
        ReferenceConversion reference(c.codePage);
        ASSERT_TRUE(reference.Opened()) << c.codePage;
        const std::string one = reference(static_cast<std::uint32_t>(c.character));
        // With less than two bytes a character, the case would not test output that is longer than
        // its input.
        ASSERT_GE(one.size(), 2u) << c.locale << " U+" << std::hex << c.character;
        std::string expected;
        // At the top of each round, expected stands for n characters, because one more is appended
        // at the end. Round 0 wants an empty result that still has its closing zero; round 64
        // wants 128 bytes for U+3042.
        for (std::size_t n = 0; n <= 64; ++n) {
            const SecureBytes bytes = ToAnsiCodePage(wxString(std::wstring(n, c.character)));
            EXPECT_EQ(Hex(Bytes(bytes)), Hex(expected)) << c.locale << " " << n << " characters";
            EXPECT_EQ(bytes.data()[bytes.size()], 0);
            expected += one;
        }
    }
}

// ASCII goes through in blocks (two at a time where it can) and everything
// else character by character: one other character at every place in ASCII
// passwords of lengths around the blocks' sizes comes out where it stood,
// whatever it becomes, and the ASCII around it is kept byte for byte.
TEST_F(AnsiTest, OneOtherCharacterAnywhereAmongAsciiStaysInPlace) {
    setenv("LC_ALL", "ja_JP.UTF-8", 1);
    const wchar_t others[] = {
        static_cast<wchar_t>(0x80),     // the first that is not ASCII
        static_cast<wchar_t>(0xE9),     // below 0x100, yet not a byte of its own here
        static_cast<wchar_t>(0xFF61),   // one byte in code page 932
        static_cast<wchar_t>(0x3042),   // two bytes
        static_cast<wchar_t>(0x20000),  // beyond U+FFFF: two units
        static_cast<wchar_t>(0x110000), // no character at all
        static_cast<wchar_t>(-1),
    };
    for (const wchar_t other : others) {
        const SecureBytes alone = ToAnsiCodePage(wxString(other));
        const std::string converted = Bytes(alone);
        ASSERT_FALSE(converted.empty());
        if (other == 0xE9) {
            ASSERT_NE(converted, "\xE9");
        }
        for (const std::size_t length : {15, 16, 17, 31, 32, 33, 48, 63, 64, 65, 70, 97}) {
            std::wstring text(length, L'x');
            std::string ascii(length, 'x');
            for (std::size_t k = 0; k < length; ++k) {
                text[k] = ascii[k] = static_cast<char>(0x21 + (k * 7) % 0x5E);
            }
            text.back() = ascii.back() = 0x7F;
            const SecureBytes all = ToAnsiCodePage(wxString(text));
            EXPECT_EQ(Hex(Bytes(all)), Hex(ascii)) << length << " ASCII characters";
            for (std::size_t at = 0; at < length; ++at) {
                std::wstring one = text;
                one[at] = other;
                std::string expected = ascii;
                expected.replace(at, 1, converted);
                const SecureBytes bytes = ToAnsiCodePage(wxString(one));
                EXPECT_EQ(Hex(Bytes(bytes)), Hex(expected))
                    << "U+" << std::hex << static_cast<std::uint32_t>(other) << std::dec << " at "
                    << at << " of " << length;
                EXPECT_EQ(bytes.data()[bytes.size()], 0);
            }
        }
    }
}

// Characters of two bytes before a run of ASCII leave less room than the
// number of characters promised: the ASCII still lands whole and in place,
// in blocks where they fit, wherever the buffer has to grow.
TEST_F(AnsiTest, AsciiAfterTwoByteCharactersLandsWhole) {
    setenv("LC_ALL", "ja_JP.UTF-8", 1);
    const std::string two = Bytes(ToAnsiCodePage(wxString(static_cast<wchar_t>(0x3042))));
    ASSERT_EQ(two.size(), 2u);
    for (std::size_t wide = 0; wide <= 40; ++wide) {
        for (const std::size_t ascii : {0, 1, 15, 16, 17, 31, 32, 33, 64, 100}) {
            std::wstring text(wide, static_cast<wchar_t>(0x3042));
            std::string expected;
            for (std::size_t k = 0; k < wide; ++k) {
                expected += two;
            }
            for (std::size_t k = 0; k < ascii; ++k) {
                const char c = static_cast<char>('a' + k % 26);
                text += static_cast<wchar_t>(c);
                expected += c;
            }
            const SecureBytes bytes = ToAnsiCodePage(wxString(text));
            EXPECT_EQ(Hex(Bytes(bytes)), Hex(expected))
                << wide << " two-byte characters, then " << ascii << " ASCII";
            EXPECT_EQ(bytes.data()[bytes.size()], 0);
        }
    }
}

// Lone surrogates and values that are no character at all, which a string can
// still hold, become one '?'; a character above U+FFFF becomes what its two
// units become, '?' twice here.
TEST_F(AnsiTest, ValuesThatAreNoCharacterBecomeTheDefaultCharacter) {
    setenv("LC_ALL", "ru_RU.UTF-8", 1);
    // Five values that are no character give one '?' each and U+E0041 gives two, which makes the
    // seven between a and b.
    const wchar_t text[] = {L'a',
                            static_cast<wchar_t>(0xD800),
                            static_cast<wchar_t>(0xDFFF),
                            static_cast<wchar_t>(0x110000),
                            static_cast<wchar_t>(0x7FFFFFFF),
                            static_cast<wchar_t>(-1),
                            static_cast<wchar_t>(0xE0041),
                            L'b'};
    // The array has no closing zero, so its length of eight is passed explicitly.
    const SecureBytes bytes = ToAnsiCodePage(wxString(text, sizeof text / sizeof text[0]));
    EXPECT_EQ(Bytes(bytes), "a???????b");
}

// A byte with no character in the code page comes out where it stood, after
// the letter that Hebrew and Vietnamese hold back for a combining mark.
TEST_F(AnsiTest, ABytesReplacementStaysInPlace) {
    // These cases go from bytes to text. In Hebrew, FF has no character and must give U+FFFD
    // behind the alef from E0, not in front of it. In Vietnamese, EC is a combining acute accent,
    // so A and EC join into the single U+00C1. In Japanese, 82 at the end lacks its second byte
    // and gives one U+FFFD.
    const struct {
        const char* locale;
        std::vector<unsigned char> bytes;
        const wchar_t* text;
    } cases[] = {
        {"he_IL.UTF-8", {0xE0, 0xFF}, L"\u05d0\ufffd"},
        {"he_IL.UTF-8", {0xE0, 0xFF, 0xE1}, L"\u05d0\ufffd\u05d1"},
        {"vi_VN.UTF-8", {'A', 0x81, 'b'}, L"A\ufffdb"},
        {"vi_VN.UTF-8", {'A', 0xEC}, L"\u00c1"},
        {"ja_JP.UTF-8", {'a', 0x82}, L"a\ufffd"},
    };
    for (const auto& c : cases) {
        setenv("LC_ALL", c.locale, 1);
        EXPECT_EQ(FromAnsiCodePage(c.bytes.data(), c.bytes.size()), wxString(c.text))
            << c.locale << " " << Hex(std::string(c.bytes.begin(), c.bytes.end()));
    }
}

} // namespace
