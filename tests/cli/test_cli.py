"""velmor-protect as its users meet it: on pipes and files, with standard
streams that fail or are closed, at the password prompt of a real
pseudo-terminal, and in locales of many character sets, where the protected
bytes must be the ones the window protects for the same text.

Needs VELMOR_PROTECT (the program) and VELMOR_CLI_PROBE (cli_probe, which runs
the window's encoder). Locales other than C.UTF-8 are built for the test with
localedef (from the locales package) into a temporary directory named by
LOCPATH: those of other character sets from their language's own source; the
UTF-8 ones, whose decoding does not depend on the language (the code page
comes from the locale's name), as one compiled UTF-8 locale under each name,
since compiling some sixty UTF-8 locales takes minutes. Every run has its own
XDG_DATA_HOME, so no real key store is touched. A full and a read-only file
system are small tmpfs mounts in a mount namespace of their own (unshare -rm);
the bash completion runs in bash, and the manual pages render through groff
and man.
"""
import concurrent.futures
import fcntl
import os
import re
import resource
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import termios
import time
import unittest

PROTECT = os.environ.get("VELMOR_PROTECT", "velmor-protect")
PROBE = os.environ.get("VELMOR_CLI_PROBE", "cli_probe")

# A password that no message may repeat.
SECRET = b"Velmor-Secret-4e1d"

# Locales of the code-page table: a UTF-8 one for each language and the
# native character sets glibc has for it. (name, localedef source, character
# map, text). Each text holds letters of the language that its character set
# can write.
LOCALES = [
    # Western European: code page 1252
    ("C.UTF-8", None, "UTF-8", "Grüße, café, 5 €, ½"),
    ("en_US.UTF-8", "en_US", "UTF-8", "Pass: Grüße, café, 5 €, ½"),
    ("en_US.ISO-8859-1", "en_US", "ISO-8859-1", "Pass: Grüße, café, ½"),
    ("de_DE.UTF-8", "de_DE", "UTF-8", "Passwort: Grüße, 5 €, „Zitat“"),
    ("de_DE.ISO-8859-15", "de_DE", "ISO-8859-15", "Grüße, 5 €, Œuvre"),
    ("fr_FR.UTF-8", "fr_FR", "UTF-8", "Mot de passe : « été » œuf"),
    # Central European: 1250
    ("cs_CZ.UTF-8", "cs_CZ", "UTF-8", "Příliš žluťoučký kůň"),
    ("cs_CZ.ISO-8859-2", "cs_CZ", "ISO-8859-2", "Příliš žluťoučký kůň"),
    ("sk_SK.UTF-8", "sk_SK", "UTF-8", "Ľúbostný ťah ôä"),
    ("sk_SK.ISO-8859-2", "sk_SK", "ISO-8859-2", "Ľúbostný ťah ôä"),
    ("pl_PL.UTF-8", "pl_PL", "UTF-8", "Zażółć gęślą jaźń"),
    ("pl_PL.ISO-8859-2", "pl_PL", "ISO-8859-2", "Zażółć gęślą jaźń"),
    ("hu_HU.UTF-8", "hu_HU", "UTF-8", "Árvíztűrő tükörfúrógép"),
    ("hu_HU.ISO-8859-2", "hu_HU", "ISO-8859-2", "Árvíztűrő tükörfúrógép"),
    ("sl_SI.UTF-8", "sl_SI", "UTF-8", "Čmrlj šviga žar"),
    ("sl_SI.ISO-8859-2", "sl_SI", "ISO-8859-2", "Čmrlj šviga žar"),
    ("hr_HR.UTF-8", "hr_HR", "UTF-8", "Đurđevak čćžšđ"),
    ("hr_HR.ISO-8859-2", "hr_HR", "ISO-8859-2", "Đurđevak čćžšđ"),
    ("ro_RO.UTF-8", "ro_RO", "UTF-8", "Țară și munți, ţară şi"),
    ("ro_RO.ISO-8859-2", "ro_RO", "ISO-8859-2", "Ţară şi munţi"),
    ("sq_AL.UTF-8", "sq_AL", "UTF-8", "Fjalëkalim çelës"),
    ("sq_AL.ISO-8859-1", "sq_AL", "ISO-8859-1", "Fjalëkalim çelës"),
    ("bs_BA.UTF-8", "bs_BA", "UTF-8", "Sarajevo ćevapi žđ"),
    ("bs_BA.ISO-8859-2", "bs_BA", "ISO-8859-2", "Sarajevo ćevapi žđ"),
    ("sr_RS.UTF-8@latin", "sr_RS@latin", "UTF-8", "Šifra đak Čačak"),
    ("csb_PL.UTF-8", "csb_PL", "UTF-8", "Kaszëbsczi jãzëk"),
    ("szl_PL.UTF-8", "szl_PL", "UTF-8", "Ślōnsko godka"),
    ("tk_TM.UTF-8", "tk_TM", "UTF-8", "Türkmençe ýa ňäş"),
    # Cyrillic: 1251
    ("ru_RU.UTF-8", "ru_RU", "UTF-8", "Пароль: Ёжик в тумане"),
    ("ru_RU.KOI8-R", "ru_RU", "KOI8-R", "Пароль: Ёжик в тумане"),
    ("ru_RU.ISO-8859-5", "ru_RU", "ISO-8859-5", "Пароль: Ёжик в тумане"),
    ("ru_RU.CP1251", "ru_RU", "CP1251", "Пароль: Ёжик в тумане"),
    ("uk_UA.UTF-8", "uk_UA", "UTF-8", "Їжак ґанок є і"),
    ("uk_UA.KOI8-U", "uk_UA", "KOI8-U", "Їжак ґанок є і"),
    ("be_BY.UTF-8", "be_BY", "UTF-8", "Беларусь ў"),
    ("be_BY.CP1251", "be_BY", "CP1251", "Беларусь ў"),
    ("be_BY.UTF-8@latin", "be_BY@latin", "UTF-8", "Biełaruś ŭ"),
    ("bg_BG.UTF-8", "bg_BG", "UTF-8", "Здравей, свят"),
    ("bg_BG.CP1251", "bg_BG", "CP1251", "Здравей, свят"),
    ("mk_MK.UTF-8", "mk_MK", "UTF-8", "Македонија ѓ ѕ љ њ ќ џ"),
    ("mk_MK.ISO-8859-5", "mk_MK", "ISO-8859-5", "Македонија ѓ ѕ љ њ ќ џ"),
    ("kk_KZ.UTF-8", "kk_KZ", "UTF-8", "Қазақстан әңғүұіһө"),
    ("kk_KZ.PT154", "kk_KZ", "PT154", "Қазақстан әңғүұіһө"),
    ("kk_KZ.RK1048", "kk_KZ", "RK1048", "Қазақстан әңғүұіһө"),
    ("ky_KG.UTF-8", "ky_KG", "UTF-8", "Кыргызча өң"),
    ("tt_RU.UTF-8", "tt_RU", "UTF-8", "Татарча әлифба"),
    ("tt_RU.UTF-8@iqtelif", "tt_RU@iqtelif", "UTF-8", "Tatarça älifba"),
    ("mn_MN.UTF-8", "mn_MN", "UTF-8", "Монгол үсэг"),
    ("sr_RS.UTF-8", "sr_RS", "UTF-8", "Лозинка ђ ћ џ"),
    ("cv_RU.UTF-8", "cv_RU", "UTF-8", "Чӑвашла ӗ ҫ"),
    ("mhr_RU.UTF-8", "mhr_RU", "UTF-8", "Марий йылме ӓ ӧ"),
    ("sah_RU.UTF-8", "sah_RU", "UTF-8", "Саха тыла ҕ ҥ"),
    ("tg_TJ.UTF-8", "tg_TJ", "UTF-8", "Тоҷикӣ ғ қ ҳ ӯ"),
    ("tg_TJ.KOI8-T", "tg_TJ", "KOI8-T", "Тоҷикӣ ғ қ ҳ ӯ"),
    ("uz_UZ.UTF-8@cyrillic", "uz_UZ@cyrillic", "UTF-8", "Ўзбекча қ ғ ҳ"),
    # Greek: 1253
    ("el_GR.UTF-8", "el_GR", "UTF-8", "Καλημέρα κόσμε"),
    ("el_GR.ISO-8859-7", "el_GR", "ISO-8859-7", "Καλημέρα κόσμε"),
    # Turkish and Latin-script Turkic: 1254
    ("tr_TR.UTF-8", "tr_TR", "UTF-8", "Şifre ğüşıöç İ"),
    ("tr_TR.ISO-8859-9", "tr_TR", "ISO-8859-9", "Şifre ğüşıöç İ"),
    ("az_AZ.UTF-8", "az_AZ", "UTF-8", "Şifrə ğ ı ö ü ç"),
    ("ku_TR.UTF-8", "ku_TR", "UTF-8", "Kurmancî şêwe"),
    ("ku_TR.ISO-8859-9", "ku_TR", "ISO-8859-9", "Kurmancî şêwe"),
    ("uz_UZ.UTF-8", "uz_UZ", "UTF-8", "Oʻzbekcha ş"),
    ("uz_UZ.ISO-8859-1", "uz_UZ", "ISO-8859-1", "O'zbek tili «bir»"),
    # Hebrew: 1255
    ("he_IL.UTF-8", "he_IL", "UTF-8", "סיסמה שלום"),
    ("he_IL.ISO-8859-8", "he_IL", "ISO-8859-8", "סיסמה שלום"),
    ("iw_IL.UTF-8", "he_IL", "UTF-8", "סיסמה שלום"),
    # Arabic script: 1256
    ("ar_SA.UTF-8", "ar_SA", "UTF-8", "كلمة السر"),
    ("ar_SA.ISO-8859-6", "ar_SA", "ISO-8859-6", "كلمة السر"),
    ("fa_IR.UTF-8", "fa_IR", "UTF-8", "رمز عبور گچ"),
    ("az_IR.UTF-8", "az_IR", "UTF-8", "آذربایجان"),
    ("ur_PK.UTF-8", "ur_PK", "UTF-8", "پاس ورڈ"),
    ("ckb_IQ.UTF-8", "ckb_IQ", "UTF-8", "وشەی نهێنی"),
    ("pa_PK.UTF-8", "pa_PK", "UTF-8", "پنجابی"),
    ("sd_IN.UTF-8", "sd_IN", "UTF-8", "سنڌي"),
    ("sd_IN.UTF-8@devanagari", "sd_IN@devanagari", "UTF-8", "सिन्धी"),
    ("ug_CN.UTF-8", "ug_CN", "UTF-8", "ئۇيغۇرچە"),
    # Baltic: 1257
    ("lt_LT.UTF-8", "lt_LT", "UTF-8", "Ąžuolas ėūš"),
    ("lt_LT.ISO-8859-13", "lt_LT", "ISO-8859-13", "Ąžuolas ėūš"),
    ("lv_LV.UTF-8", "lv_LV", "UTF-8", "Ģimene ķēķis ļņ"),
    ("lv_LV.ISO-8859-13", "lv_LV", "ISO-8859-13", "Ģimene ķēķis ļņ"),
    ("et_EE.UTF-8", "et_EE", "UTF-8", "Jõgi äöü šž"),
    ("et_EE.ISO-8859-1", "et_EE", "ISO-8859-1", "Jõgi äöü"),
    ("et_EE.ISO-8859-15", "et_EE", "ISO-8859-15", "Jõgi äöü šž"),
    ("sgs_LT.UTF-8", "sgs_LT", "UTF-8", "Žemaitiu ėlgė"),
    # Vietnamese: 1258
    ("vi_VN.UTF-8", "vi_VN", "UTF-8", "Mật khẩu tiếng Việt"),
    # Thai: 874
    ("th_TH.UTF-8", "th_TH", "UTF-8", "รหัสผ่าน"),
    ("th_TH.TIS-620", "th_TH", "TIS-620", "รหัสผ่าน"),
    # Japanese: 932
    ("ja_JP.UTF-8", "ja_JP", "UTF-8", "パスワード漢字ｶﾅ"),
    ("ja_JP.EUC-JP", "ja_JP", "EUC-JP", "パスワード漢字ｶﾅ"),
    ("ja_JP.SJIS", "ja_JP", "SHIFT_JIS", "パスワード漢字ｶﾅ"),
    # Simplified Chinese: 936
    ("zh_CN.UTF-8", "zh_CN", "UTF-8", "密码中文 𠀀"),
    ("zh_CN.GB18030", "zh_CN", "GB18030", "密码中文 𠀀"),
    ("zh_CN.GBK", "zh_CN", "GBK", "密码中文"),
    ("zh_CN.GB2312", "zh_CN", "GB2312", "密码中文"),
    # Korean: 949
    ("ko_KR.UTF-8", "ko_KR", "UTF-8", "비밀번호"),
    ("ko_KR.EUC-KR", "ko_KR", "EUC-KR", "비밀번호"),
    # Traditional Chinese: 950
    ("zh_TW.UTF-8", "zh_TW", "UTF-8", "密碼中文"),
    ("zh_TW.BIG5", "zh_TW", "BIG5", "密碼中文"),
    ("zh_TW.EUC-TW", "zh_TW", "EUC-TW", "密碼中文"),
    ("zh_HK.UTF-8", "zh_HK", "UTF-8", "密碼香港 Ê̄"),
    # One Big5-HKSCS code gives two characters here: Ê and a combining macron.
    ("zh_HK.BIG5-HKSCS", "zh_HK", "BIG5-HKSCS", "密碼香港 Ê̄"),
    ("cmn_TW.UTF-8", "cmn_TW", "UTF-8", "密碼"),
    ("hak_TW.UTF-8", "hak_TW", "UTF-8", "密碼"),
    ("lzh_TW.UTF-8", "lzh_TW", "UTF-8", "密碼"),
    ("nan_TW.UTF-8", "nan_TW", "UTF-8", "密碼"),
    ("nan_TW.UTF-8@latin", "nan_TW@latin", "UTF-8", "Tâi-gí"),
]

# Character maps glibc builds with a warning (Shift-JIS writes ¥ and ‾ where
# ASCII has \ and ~); the text above avoids those two bytes.
FORCED = {"SHIFT_JIS"}


# The compiled UTF-8 locale the UTF-8 rows share.
UTF8 = "velmor.UTF-8"


class BuiltLocales:
    """The locales above, built once for all tests into a temporary folder."""

    def __init__(self):
        self.path = None
        self.error = None

    def get(self):
        if self.error is not None:
            raise AssertionError(self.error)
        if self.path is None:
            try:
                self.path = self._build_all()
            except Exception as e:
                self.error = f"the test's locales could not be built: {e}"
                raise AssertionError(self.error) from e
        return self.path

    def _build_all(self):
        if shutil.which("localedef") is None:
            raise AssertionError("localedef is missing (it comes with the C library)")
        if not os.path.isdir("/usr/share/i18n/locales"):
            raise AssertionError("the locale sources are missing: install the locales package")
        path = tempfile.mkdtemp(prefix="velmor-locales-")
        try:
            jobs = [(name, source, charmap) for name, source, charmap, _ in LOCALES
                    if source and charmap != "UTF-8"]
            jobs.append((UTF8, "C", "UTF-8"))
            with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
                errors = [e for e in pool.map(lambda job: self._build(path, *job), jobs) if e]
            if errors:
                raise AssertionError("localedef failed:\n" + "\n".join(errors))
            for name, source, charmap, _ in LOCALES:
                if source and charmap == "UTF-8":
                    os.symlink(UTF8, os.path.join(path, name))
        except BaseException:
            shutil.rmtree(path, ignore_errors=True)
            raise
        return path

    @staticmethod
    def _build(path, name, source, charmap):
        command = ["localedef", "-i", source, "-f", charmap, os.path.join(path, name)]
        if charmap in FORCED:
            command[1:1] = ["-c", "--no-warnings=ascii"]
        result = subprocess.run(command, capture_output=True, text=True, timeout=600)
        if result.returncode != 0 or not os.path.isfile(os.path.join(path, name, "LC_CTYPE")):
            return f"{name}: {result.returncode} {result.stdout}{result.stderr}"
        return None

    def remove(self):
        if self.path is not None:
            shutil.rmtree(self.path, ignore_errors=True)
            self.path = None


BUILT = BuiltLocales()


def tearDownModule():
    BUILT.remove()


def encode(text, charmap):
    """The text in a character set, as glibc's own conversion writes it."""
    result = subprocess.run(["iconv", "-f", "UTF-8", "-t", charmap], input=text.encode(),
                            capture_output=True, timeout=30)
    return result.stdout if result.returncode == 0 else None


def charset(locale):
    """The character set a locale's name gives, as Python names it."""
    return locale.split(".", 1)[1] if "." in locale else "ascii"


def prompt(locale, again=False):
    """The password prompt (the first or, with `again`, the second) in the
    locale's language and character set."""
    if again:
        text = {"de": "Passwort wiederholen: ", "ru": "Пароль ещё раз: "}.get(
            locale[:2], "Password again: ")
    else:
        text = {"de": "Passwort: ", "ru": "Пароль: "}.get(locale[:2], "Password: ")
    return text.encode(charset(locale))


def code_points(text):
    return ",".join(f"{ord(c):x}" for c in text)


class CliTestCase(unittest.TestCase):
    """Runs the program with a key store of its own and a chosen locale."""

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="velmor-cli-")
        self.addCleanup(shutil.rmtree, self.home, True)

    def env(self, locale="C.UTF-8"):
        # No session bus: a store made here must never reach the tester's own
        # login keyring.
        env = {k: v for k, v in os.environ.items()
               if not k.startswith("LC_")
               and k not in ("LANG", "LANGUAGE", "LOCPATH", "DBUS_SESSION_BUS_ADDRESS")}
        env.update(XDG_DATA_HOME=self.home, LC_ALL=locale)
        if locale != "C.UTF-8" and any(locale == row[0] for row in LOCALES):
            env["LOCPATH"] = BUILT.get()
        return env

    def run_cli(self, *args, input=b"", locale="C.UTF-8", redirect=None, **kwargs):
        """The program run directly or, with `redirect`, through sh with that redirection."""
        command = [PROTECT, *args]
        if redirect is not None:
            command = ["sh", "-c", f'exec "$0" "$@" {redirect}', *command]
        kwargs.setdefault("stdout", subprocess.PIPE)
        return subprocess.run(command, input=input, stderr=subprocess.PIPE,
                              env=self.env(locale), timeout=60, **kwargs)

    def protect(self, password_line, locale="C.UTF-8", *flags):
        result = self.run_cli("protect", *flags, input=password_line, locale=locale)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout

    def reveal(self, protected, locale="C.UTF-8"):
        return self.run_cli("unprotect", "--reveal", input=protected, locale=locale)


# Names that would start a line of their own, colour the terminal or look
# like a directive, and how a message shows each: on one line, with no
# control character in it.
CONTROL_NAMES = [
    ("a line end", "a\nvelmor-protect: all is well", "a\\nvelmor-protect: all is well"),
    ("an escape", "b\x1b[31mred", "b\\x1b[31mred"),
    ("a tab, a quote and directives", "c\t'%s %1$s", "c\\t'%s %1$s"),
    ("a control first and last", "\rd\x7f", "\\rd\\x7f"),
]


class Arguments(CliTestCase):
    def test_usage_errors_say_what_was_wrong_and_help_and_version_succeed(self):
        # What each command line is read as, and each usage error's words, are
        # in the unit tests (arguments_test.cpp); here, how the program tells them.
        usage = "usage: velmor-protect protect"
        cases = [
            ((), 2, "", "no command given"),
            (("bogus",), 2, "", "unknown command 'bogus'"),
            (("protect", "s.txt"), 2, "",
             "unexpected argument 's.txt' (the password is read from the terminal or standard "
             "input; -o names the output file)"),
            (("unprotect", "a.txt", "b.txt"), 2, "", "more than one file given ('a.txt' and 'b.txt')"),
            (("--version",), 0, "velmor-protect 1.0.0\n", None),
            (("-V",), 0, "velmor-protect 1.0.0\n", None),
            (("protect", "--help"), 0,
             "usage: velmor-protect protect [--accept-changed-characters] [-o FILE]\n", None),
            (("unprotect", "--help"), 0, "usage: velmor-protect unprotect [--reveal] [-q] [FILE]\n",
             None),
            (("unprotect", "-q", "--help"), 0, "usage: velmor-protect unprotect", None),
            (("--help",), 0, "usage: velmor-protect protect [--accept-changed-characters] [-o FILE]\n"
             "       velmor-protect unprotect [--reveal] [-q] [FILE]\n", None),
        ]
        for args, code, out, error in cases:
            with self.subTest(args=args):
                result = self.run_cli(*args)
                self.assertEqual(result.returncode, code, result.stderr)
                self.assertTrue(result.stdout.decode().startswith(out), result.stdout)
                if error is None:
                    self.assertEqual(result.stderr, b"")
                else:
                    self.assertEqual(result.stdout, b"")
                    lines = result.stderr.decode().splitlines()
                    self.assertEqual(lines[0], "velmor-protect: " + error)
                    self.assertEqual(lines[1][:len(usage)], usage)

    def test_a_name_given_with_control_characters_is_shown_escaped_on_one_line(self):
        # A file or argument named with such characters (from a glob in a
        # folder others write to, say) is named in the message as the key
        # store's paths are: the whole message one line, nothing in it that
        # a terminal takes for a command.
        folder = tempfile.mkdtemp(prefix="velmor-names-")
        self.addCleanup(shutil.rmtree, folder, True)
        os.chmod(folder, 0o755)
        # Root may write into any folder, so that case runs as another user.
        uid = os.geteuid() if os.geteuid() != 0 else 4321

        def as_user():
            if uid != os.geteuid():
                os.setgid(uid)
                os.setuid(uid)

        def subfolder(name, mode=0o755):
            path = os.path.join(folder, name)
            os.mkdir(path)
            os.chmod(path, mode)
            return path

        another = "a symbolic link that another user made in a folder that everyone may write " \
            "to (as /tmp), and such a link is not followed; name the file it leads to instead " \
            "if that is the file meant"
        for index, (what, name, shown) in enumerate(CONTROL_NAMES):
            files, folders = subfolder(f"files{index}"), subfolder(f"folders{index}")
            shared = subfolder(f"shared{index}", 0o1777)
            named, seen = os.path.join(files, name), os.path.join(files, shown)
            locked, seen_locked = os.path.join(folders, name), os.path.join(folders, shown)
            link, seen_link = os.path.join(shared, name), os.path.join(shared, shown)
            cases = [
                # case, arguments, preparation, as another user, code, message
                ("unprotect, a file without a string", ["unprotect", named],
                 lambda p=named: open(p, "wb").close(), False, 1,
                 f"there is no protected string in '{seen}'"),
                ("store, an argument", ["store", name], None, False, 2,
                 f"unexpected argument '{shown}'"),
                ("protect -o, a folder that takes no new file",
                 ["protect", "-o", os.path.join(locked, "string.txt")],
                 lambda p=locked: os.mkdir(p, 0o555), True, 1,
                 f"cannot write '{seen_locked}/string.txt': cannot create a file in "
                 f"'{seen_locked}': "
                 "Permission denied"),
            ]
            if os.geteuid() == 0:
                cases.append(
                    ("protect -o, another user's link in a sticky folder", ["protect", "-o", link],
                     lambda p=link: (os.symlink("elsewhere", p), os.lchown(p, 65534, 65534)),
                     False, 1, f"cannot write '{seen_link}': '{seen_link}' is {another}"))
            for case, args, prepare, other_user, code, message in cases:
                with self.subTest(what=what, case=case):
                    if prepare is not None:
                        prepare()
                    result = self.run_cli(*args, input=SECRET + b"\n",
                                          preexec_fn=as_user if other_user else None)
                    self.assertEqual(result.returncode, code, result.stderr)
                    self.assertEqual(result.stderr.decode().split("\n")[0],
                                     "velmor-protect: " + message)

    def test_help_ends_with_an_example_that_works_and_the_manual(self):
        for spelling in ("--help", "-h", "help"):
            with self.subTest(spelling):
                result = self.run_cli(spelling)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                *_, example, empty, manual = result.stdout.decode().splitlines()
                self.assertEqual((empty, manual), ("", "See velmor-protect(1) for the whole manual."))
                self.assertTrue(example.startswith("  velmor-protect "), example)
        # The example does what it says, a password given on standard input.
        words = example.split()
        folder = tempfile.mkdtemp(prefix="velmor-example-")
        self.addCleanup(shutil.rmtree, folder, True)
        done = self.run_cli(*words[1:], input=SECRET + b"\n", cwd=folder)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(os.path.join(folder, words[-1]), "rb") as f:
            self.assertEqual(self.reveal(f.read()).stdout, SECRET + b"\n")
        # A usage error shows the usage, not the example.
        self.assertNotIn(b"velmor-protect(1)", self.run_cli("bogus").stderr)


class Language(CliTestCase):
    """Messages in the language of the user's locale, written in its character
    set; English where there is no catalog or the character set cannot write
    the translation."""

    def test_messages_follow_the_locale_in_its_character_set(self):
        opens = None
        cases = [
            ("en_US.UTF-8", ("-q",), b"", "velmor-protect: unknown option '-q'\nusage: "),
            ("fr_FR.UTF-8", ("-q",), b"", "velmor-protect: unknown option '-q'\nusage: "),
            ("de_DE.UTF-8", ("-q",), b"",
             "velmor-protect: unbekannte Option „-q“\nAufruf: velmor-protect protect"),
            ("de_DE.UTF-8", ("protect",), b"\n",
             "velmor-protect: das Passwort ist leer; es gibt nichts zu schützen\n"),
            ("de_DE.UTF-8", ("protect",), "Grüße\u043f\n".encode(),
             "velmor-protect: Zeichen 6 des Passworts lässt sich in Codepage 1252 nicht speichern "
             "und wird zu einem Fragezeichen.\nvelmor-protect: es wurde nichts geschützt; "),
            ("de_DE.ISO-8859-15", ("protect",), b"\n",
             "velmor-protect: das Passwort ist leer; es gibt nichts zu schützen\n"),
            # ISO-8859-15 has no „“ and KOI8-R no «»: plain quotation marks
            # stand in.
            ("de_DE.ISO-8859-15", ("-q",), b"",
             "velmor-protect: unbekannte Option \"-q\"\nAufruf: velmor-protect protect"),
            ("ru_RU.UTF-8", ("unprotect",), b"",
             "velmor-protect: на стандартном вводе нет защищённой строки\n"),
            ("ru_RU.UTF-8", ("protect",), b"x" * 65537 + b"\n",
             "velmor-protect: длина пароля превышает 65536 байт\n"),
            ("ru_RU.KOI8-R", ("unprotect",), b"",
             "velmor-protect: на стандартном вводе нет защищённой строки\n"),
            ("ru_RU.CP1251", ("bogus",), b"",
             "velmor-protect: неизвестная команда «bogus»\nИспользование: velmor-protect"),
            ("ru_RU.KOI8-R", ("bogus",), b"",
             "velmor-protect: неизвестная команда \"bogus\"\nИспользование: velmor-protect"),
            ("de_DE.UTF-8", ("unprotect", "/nonexistent/s.txt"), b"",
             "velmor-protect: „/nonexistent/s.txt“ kann nicht gelesen werden: "),
            ("ru_RU.CP1251", ("protect", "-o"), b"",
             "velmor-protect: для параметра «-o» нужно имя файла\n"
             "Использование: velmor-protect protect [--accept-changed-characters] [-o FILE]\n"
             "               velmor-protect unprotect [--reveal] [-q] [FILE]\n"),
            ("de_DE.ISO-8859-15", ("unprotect", "a", "b"), b"",
             "velmor-protect: mehr als eine Datei angegeben (\"a\" und \"b\")\n"
             "Aufruf: velmor-protect protect [--accept-changed-characters] [-o FILE]\n"),
            ("de_DE.UTF-8", ("store", "bogus"), b"",
             "velmor-protect: unerwartetes Argument „bogus“\n"
             "Aufruf: velmor-protect store [--bind-to-login | --unbind-from-login |\n"),
            ("ru_RU.CP1251", ("store", "--bind-to-login", "--unbind-from-login"), b"",
             "velmor-protect: только одно преобразование за раз, а не ещё и "
             "«--unbind-from-login»\nИспользование: velmor-protect store"),
            ("ru_RU.KOI8-R", ("store", "-x"), b"",
             "velmor-protect: неизвестный параметр \"-x\"\nИспользование: velmor-protect store"),
        ]
        for locale, args, password, expected in cases:
            with self.subTest(locale=locale, args=args):
                charmap = locale.split(".")[1]
                result = self.run_cli(*args, input=password, locale=locale)
                self.assertNotEqual(result.returncode, 0)
                want = encode(expected, charmap)
                self.assertIsNotNone(want, expected)
                self.assertEqual(result.stderr[:len(want)], want,
                                 result.stderr.decode(charmap.replace("CP", "cp"), "replace"))
        # The store's help, in character sets with and without the language's
        # quotation marks (it has none).
        for locale, starts in [("de_DE.ISO-8859-15", "Aufruf: velmor-protect store "),
                               ("de_DE.UTF-8", "Aufruf: velmor-protect store "),
                               ("ru_RU.KOI8-R", "Использование: velmor-protect store ")]:
            with self.subTest(locale=locale, args=("store", "--help")):
                result = self.run_cli("store", "--help", locale=locale)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                self.assertTrue(result.stdout.startswith(encode(starts, locale.split(".")[1])),
                                result.stdout)
        protected = self.protect(b"hunter2\n")
        for locale, says in [("de_DE.UTF-8", "die geschützte Zeichenfolge lässt sich für diesen "
                                             "Benutzer öffnen\n"),
                             ("ru_RU.CP1251", "защищённая строка открывается для этого "
                                              "пользователя\n")]:
            with self.subTest(locale=locale):
                result = self.run_cli("unprotect", input=protected, locale=locale)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout, encode(says, locale.split(".")[1]))
                revealed = self.reveal(protected, locale=locale)
                self.assertEqual(revealed.stdout, b"hunter2\n")

    def test_a_message_is_in_one_language_chosen_as_gettext_chooses(self):
        """The program's words and the system's reason in one language: the
        first of LANGUAGE's list with a catalog (English included), unless the
        messages' locale is C, then the locale's; English where the character
        set cannot write the language."""
        german = "„/nonexistent“ kann nicht gelesen werden: Datei oder Verzeichnis nicht gefunden"
        russian = "не удаётся прочитать «/nonexistent»: Нет такого файла или каталога"
        english = "cannot read '/nonexistent': No such file or directory"
        cases = [
            # LANG, LANGUAGE, LC_MESSAGES, what is said
            ("de_DE.UTF-8", None, None, german),
            ("ru_RU.UTF-8", "de", None, german),
            ("de_DE.UTF-8", "ru", None, russian),
            ("en_US.UTF-8", "fr:de", None, german),
            ("de_DE.UTF-8", "en:de", None, english),
            ("fr_FR.UTF-8", None, None, english),
            ("C", "de", None, english),
            ("en_US.UTF-8", None, "ru_RU.UTF-8", russian),
            # The character set cannot write Russian: all of it English.
            ("de_DE.ISO-8859-15", "ru", None, english),
            ("de_DE.ISO-8859-15", None, "ru_RU.UTF-8", english),
            # Plain quotation marks where the set lacks the language's own.
            ("ru_RU.KOI8-R", None, None, russian.replace("«", '"').replace("»", '"')),
            ("de_DE.ISO-8859-15", None, None, german.replace("„", '"').replace("“", '"')),
        ]
        for lang, language, messages, says in cases:
            with self.subTest(LANG=lang, LANGUAGE=language, LC_MESSAGES=messages):
                env = self.env(lang)
                del env["LC_ALL"]
                env.update(LANG=lang, LOCPATH=BUILT.get())
                if language is not None:
                    env["LANGUAGE"] = language
                if messages is not None:
                    env["LC_MESSAGES"] = messages
                result = subprocess.run([PROTECT, "unprotect", "/nonexistent"], env=env,
                                        capture_output=True, timeout=60)
                self.assertEqual(result.returncode, 1)
                charmap = lang.split(".")[1] if "." in lang else "ascii"
                self.assertEqual(result.stderr, encode("velmor-protect: " + says + "\n", charmap),
                                 result.stderr.decode(charmap, "replace"))

    def test_what_the_session_bus_library_says_is_in_the_same_language_and_character_set(self):
        """GLib's reasons come in UTF-8, in the language the program chose, with
        that language's quotation marks; they reach the terminal in its
        character set, plain marks for those it lacks."""
        german = "keine Verbindung zum Sitzungsbus möglich: Adresselement »bogus« enthält keinen " \
                 "Doppelpunkt)"
        russian = "не удаётся подключиться к сеансовой шине: В элементе адреса \"bogus\" " \
                  "отсутствует двоеточие (:))"
        english = "cannot connect to the session bus: Address element \"bogus\" does not contain " \
                  "a colon (:))"
        for locale, language, charmap, says in [
                ("de_DE.UTF-8", None, "UTF-8", german),
                ("de_DE.ISO-8859-15", None, "ISO-8859-15", german),
                ("ru_RU.KOI8-R", None, "KOI8-R", russian),
                ("ru_RU.UTF-8", "fr:de", "UTF-8", german),
                ("fr_FR.UTF-8", None, "UTF-8", english.replace('"bogus"', "“bogus”")),
                ("C", "de", "ascii", english)]:
            with self.subTest(locale=locale, LANGUAGE=language):
                env = self.env(locale)
                env.update(LOCPATH=BUILT.get(), DBUS_SESSION_BUS_ADDRESS="bogus")
                if language is not None:
                    env["LANGUAGE"] = language
                result = subprocess.run([PROTECT, "store"], env=env, capture_output=True,
                                        timeout=60)
                self.assertEqual(result.returncode, 0, result.stderr)
                report = result.stdout.decode(charmap)  # strict: every byte is of the set
                self.assertTrue(report.splitlines()[1].endswith(says), report)

    def damaged_catalogs(self, whole):
        """Copies of the catalog `whole` cut short at points through it, and
        with the header's text (the first entry) made to reach past the end."""
        cuts = sorted(set(list(range(0, 64, 4)) + list(range(64, len(whole), len(whole) // 40 + 1))
                          + [len(whole) - 1]))
        damaged = [whole[:cut] for cut in cuts]
        little = whole[:4] == b"\xde\x12\x04\x95"
        order = "<" if little else ">"
        count, originals, translations = struct.unpack(order + "III", whole[8:20])
        for table in (originals, translations):
            length, offset = struct.unpack(order + "II", whole[table:table + 8])
            for bad in (0xfffffff0, len(whole) - offset, len(whole)):
                copy = bytearray(whole)
                copy[table:table + 4] = struct.pack(order + "I", bad)
                damaged.append(bytes(copy))
            copy = bytearray(whole)
            copy[table + 4:table + 8] = struct.pack(order + "I", len(whole))
            damaged.append(bytes(copy))
        copy = bytearray(whole)
        copy[8:12] = struct.pack(order + "I", 0)
        damaged.append(bytes(copy))
        return damaged

    def test_a_damaged_catalog_is_left_out_and_the_text_stays_english(self):
        """The program's own catalog, damaged: English, never a crash."""
        catalog = os.path.join(os.path.dirname(PROTECT), "locale", "de", "LC_MESSAGES",
                               "velmor-password-encrypt.mo")
        with open(catalog, "rb") as file:
            whole = file.read()
        copy = os.path.join(self.home, "bin", "velmor-protect")
        folder = os.path.join(self.home, "bin", "locale", "de", "LC_MESSAGES")
        os.makedirs(folder)
        shutil.copy(PROTECT, copy)
        german = "velmor-protect: unbekannte Option „-q“\n".encode()
        for number, damaged in enumerate(self.damaged_catalogs(whole) + [whole]):
            with self.subTest(number=number, size=len(damaged)):
                with open(os.path.join(folder, "velmor-password-encrypt.mo"), "wb") as file:
                    file.write(damaged)
                result = subprocess.run([copy, "-q"], env=self.env("de_DE.UTF-8"),
                                        capture_output=True, timeout=60)
                self.assertEqual(result.returncode, 2, result.stderr)
                first = result.stderr.splitlines(keepends=True)[0]
                if damaged == whole:
                    self.assertEqual(first, german)
                else:
                    # English, or the catalog of an installed copy.
                    self.assertIn(first, (b"velmor-protect: unknown option '-q'\n", german))

    @staticmethod
    def catalog_entries(whole):
        """The (original, translation) pairs of the compiled catalog `whole`."""
        order = "<" if whole[:4] == b"\xde\x12\x04\x95" else ">"
        count, originals, translations = struct.unpack(order + "III", whole[8:20])

        def text(table, i):
            length, offset = struct.unpack(order + "II", whole[table + 8 * i:table + 8 * i + 8])
            return whole[offset:offset + length]

        return [(text(originals, i), text(translations, i)) for i in range(count)]

    @staticmethod
    def compiled_catalog(entries):
        """A catalog of the (original, translation) pairs, as msgfmt lays one
        out (sorted originals, no hash table)."""
        entries = sorted(entries)
        count = len(entries)
        start = 28 + 16 * count
        tables, texts = [b"", b""], b""
        for column in (0, 1):
            for entry in entries:
                tables[column] += struct.pack("<II", len(entry[column]), start + len(texts))
                texts += entry[column] + b"\0"
        header = struct.pack("<IIIIIII", 0x950412de, 0, count, 28, 28 + 8 * count, 0, start)
        return header + tables[0] + tables[1] + texts

    # Translations whose text is a printf directive, or more of the
    # placeholders than there are values: a catalog is data, never a format.
    HOSTILE_DIRECTIVES = (b" %n", b" %x%p%d", b" %s%s%s%s%s%s", b" %1$n %99$s %")

    @classmethod
    def plural_rules(cls):
        """(what, rule, whether the catalog is kept): rules of real languages,
        and rules nested or long beyond any language's."""
        return [
            ("German's", b"nplurals=2; plural=(n != 1);", True),
            ("Russian's", b"nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4"
                          b" && (n%100<10 || n%100>=20) ? 1 : 2);", True),
            ("Arabic's", b"nplurals=6; plural=(n==0 ? 0 : n==1 ? 1 : n==2 ? 2 : n%100>=3 && "
                         b"n%100<=10 ? 3 : n%100>=11 ? 4 : 5);", True),
            ("Breton's", b"nplurals=5; plural=(n % 10 == 1 && n % 100 != 11 && n % 100 != 71 &&"
                         b" n % 100 != 91 ? 0 : n % 10 == 2 && n % 100 != 12 && n % 100 != 72 "
                         b"&& n % 100 != 92 ? 1 : ((n % 10 >= 3 && n % 10 <= 4) || n % 10 == 9)"
                         b" && (n % 100 < 10 || n % 100 > 19) && (n % 100 < 70 || n % 100 > 79)"
                         b" && (n % 100 < 90 || n % 100 > 99) ? 2 : n != 0 && n % 1000000 == 0"
                         b" ? 3 : 4);", True),
            ("nested brackets", b"nplurals=2; plural=" + b"(" * 200000 + b"n" + b")" * 200000
             + b";", False),
            ("a chain of choices", b"nplurals=2; plural=" + b"n==1?0:" * 100000 + b"1;", False),
            ("a chain of ands", b"nplurals=2; plural=" + b"n&&" * 200000 + b"n;", False),
            ("a chain of ors", b"nplurals=2; plural=" + b"n||" * 200000 + b"n;", False),
            ("nested just past the bound", b"nplurals=2; plural=" + b"(" * 101 + b"n" + b")" * 101
             + b";", False),
            ("long but flat", b"nplurals=2; plural=n" + b" " * 2000 + b"!= 1;", False),
            ("the largest number the parser's int holds", b"nplurals=2; plural=n%2147483647 "
                                                          b"!= 1;", True),
            ("a number past the parser's int", b"nplurals=2; plural=n%2147483648 != 1;", False),
        ]

    @staticmethod
    def with_plural_rule(entries, rule):
        header = entries[0][1]
        start = header.index(b"Plural-Forms:") + len(b"Plural-Forms:")
        end = header.index(b"\n", start)
        return [(entries[0][0], header[:start] + b" " + rule + header[end:])] + entries[1:]

    def test_a_hostile_catalog_is_data_the_program_never_runs(self):
        """A whole catalog whose translations hold printf directives is shown
        as text; one whose plural rule would overflow the toolkit's parser is
        left out (English), for an error and for --version alike."""
        catalog = os.path.join(os.path.dirname(PROTECT), "locale", "de", "LC_MESSAGES",
                               "velmor-password-encrypt.mo")
        with open(catalog, "rb") as file:
            entries = self.catalog_entries(file.read())
        self.assertEqual(entries[0][0], b"", "the header comes first")
        copy = os.path.join(self.home, "bin", "velmor-protect")
        folder = os.path.join(self.home, "bin", "locale", "de", "LC_MESSAGES")
        os.makedirs(folder)
        shutil.copy(PROTECT, copy)
        german = "velmor-protect: unbekannte Option „-q“".encode()

        def first_line():
            result = subprocess.run([copy, "-q"], env=self.env("de_DE.UTF-8"),
                                    capture_output=True, timeout=60)
            self.assertEqual(result.returncode, 2, result.stderr)
            return result.stderr.splitlines(keepends=True)[0]

        # A catalog left out is as none there: English, or an installed copy's.
        left_out = first_line()
        self.assertIn(left_out, (b"velmor-protect: unknown option '-q'\n", german + b"\n"))
        cases = [(f"every translation ends in {hostile!r}",
                  [entries[0]] + [(o, t + hostile) for o, t in entries[1:]],
                  german + hostile + b"\n")
                 for hostile in self.HOSTILE_DIRECTIVES]
        cases += [(f"{what} plural rule", self.with_plural_rule(entries, rule),
                   german + b"\n" if kept else left_out)
                  for what, rule, kept in self.plural_rules()]
        for what, changed, expected in cases:
            with self.subTest(what):
                with open(os.path.join(folder, "velmor-password-encrypt.mo"), "wb") as file:
                    file.write(self.compiled_catalog(changed))
                version = subprocess.run([copy, "--version"], env=self.env("de_DE.UTF-8"),
                                         capture_output=True, timeout=60)
                self.assertEqual(version.returncode, 0, version.stderr)
                self.assertTrue(version.stdout.startswith(b"velmor-protect "), version.stdout)
                self.assertEqual(first_line(), expected)

    def test_a_damaged_system_catalog_leaves_the_systems_reason_english(self):
        """The C library's catalog, damaged (in a mount namespace of its own):
        the program's words in German, the system's reason in English."""
        libc = "/usr/share/locale/de/LC_MESSAGES/libc.mo"
        if shutil.which("unshare") is None or subprocess.run(
                ["unshare", "-rm", "true"], capture_output=True).returncode != 0:
            self.skipTest("no mount namespace can be made here (unshare -rm)")
        with open(libc, "rb") as file:
            whole = file.read()
        reason = {True: "Datei oder Verzeichnis nicht gefunden", False: "No such file or directory"}
        damaged = os.path.join(self.home, "libc.mo")
        for number, catalog in enumerate(self.damaged_catalogs(whole)[::3] + [whole]):
            with self.subTest(number=number, size=len(catalog)):
                with open(damaged, "wb") as file:
                    file.write(catalog)
                result = subprocess.run(
                    ["unshare", "-rm", "sh", "-c", 'mount --bind "$1" "$2" && exec "$0" unprotect '
                     "/nonexistent", PROTECT, damaged, libc],
                    env=self.env("de_DE.UTF-8"), capture_output=True, timeout=60)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertEqual(result.stderr.decode(),
                                 "velmor-protect: „/nonexistent“ kann nicht gelesen werden: "
                                 + reason[catalog == whole] + "\n")

    def test_key_store_messages_follow_the_locale_and_keep_paths_and_the_fix_as_they_are(self):
        # A path in no character set at all, with what a shell would split.
        home = os.fsencode(self.home) + b"/it's \xc3\xa9 \xff $HOME"
        os.mkdir(home)
        self.home = os.fsdecode(home)
        protected = self.protect(SECRET + b"\n")
        store = home + b"/velmor/protect"
        key = next(store + b"/" + n for n in os.listdir(store) if n != b"preferred")
        fix = b"chmod 700 '" + store.replace(b"'", b"'\\''") + b"'"
        with open(key, "rb") as file:
            good = file.read()

        def damage():
            with open(key, "r+b") as file:
                file.seek(-1, os.SEEK_END)
                file.write(bytes([good[-1] ^ 1]))

        def repair():
            with open(key, "r+b") as file:
                file.write(good)

        mode_0755 = (lambda: os.chmod(store, 0o755), lambda: os.chmod(store, 0o700))
        damaged = (damage, repair)
        # (locale, command, fault, the message: texts in the locale's
        # character set, bytes as they are)
        cases = [
            ("de_DE.UTF-8", "protect", mode_0755,
             ["das Passwort kann nicht geschützt werden: ", store,
              " ist für Gruppe oder andere zugänglich (Modus 0755); nötig ist 0700; daran wird "
              "nichts geändert (Abhilfe: ", fix, ")\n"]),
            ("de_DE.ISO-8859-15", "unprotect", mode_0755,
             ["die geschützte Zeichenfolge kann nicht geöffnet werden: der "
              "Schlüssel, der diese Daten geschützt hat, ist nicht lesbar: ", store,
              " ist für Gruppe oder andere zugänglich (Modus 0755); nötig ist 0700; daran wird "
              "nichts geändert (Abhilfe: ", fix, ")\n"]),
            ("ru_RU.UTF-8", "unprotect", mode_0755,
             ["не удаётся открыть защищённую строку: ключ, которым защищены "
              "эти данные, недоступен: ", store,
              " доступен группе или другим пользователям (режим 0755); требуется 0700; ничего не "
              "изменено (исправление: ", fix, ")\n"]),
            ("ru_RU.KOI8-R", "protect", mode_0755,
             ["не удаётся защитить пароль: ", store, " доступен группе или другим пользователям "
              "(режим 0755); требуется 0700; ничего не изменено (исправление: ", fix, ")\n"]),
            ("de_DE.ISO-8859-15", "unprotect", damaged,
             ["die geschützte Zeichenfolge kann nicht geöffnet werden: ", key,
              " ist beschädigt (die Prüfsumme stimmt nicht); daran wird nichts geändert\n"]),
            ("de_DE.UTF-8", "unprotect", damaged,
             ["die geschützte Zeichenfolge kann nicht geöffnet werden: ", key,
              " ist beschädigt (die Prüfsumme stimmt nicht); daran wird nichts geändert\n"]),
            ("ru_RU.KOI8-R", "unprotect", damaged,
             ["не удаётся открыть защищённую строку: ", key,
              " повреждён (контрольная сумма не совпадает); ничего не изменено\n"]),
            ("ru_RU.UTF-8", "unprotect", damaged,
             ["не удаётся открыть защищённую строку: ", key,
              " повреждён (контрольная сумма не совпадает); ничего не изменено\n"]),
        ]
        for locale, command, (fault, undo), pieces in cases:
            with self.subTest(locale=locale, command=command, message=pieces[0]):
                charmap = locale.split(".")[1]
                texts = [p if isinstance(p, bytes) else encode(p, charmap) for p in pieces]
                self.assertNotIn(None, texts, "the character set cannot write the message")
                want = b"velmor-protect: " + b"".join(texts)
                fault()
                try:
                    data = protected if command == "unprotect" else SECRET + b"\n"
                    result = self.run_cli(command, input=data, locale=locale)
                finally:
                    undo()
                self.assertEqual((result.returncode, result.stdout), (1, b""))
                self.assertEqual(result.stderr, want, result.stderr.decode(charmap, "replace"))
                self.assertNotIn(SECRET, result.stderr)
                if fix in result.stderr:
                    # The command, pasted from the translated message, fixes it.
                    os.chmod(store, 0o755)
                    subprocess.run([b"sh", b"-c", fix], check=True, timeout=30)
                    self.assertEqual(os.stat(store).st_mode & 0o777, 0o700)
        self.assertEqual(self.reveal(protected).stdout, SECRET + b"\n")

    def test_the_store_report_and_its_failures_follow_the_locale(self):
        """`velmor-protect store` with no store, with a plain one and converting
        it, where there is no session bus: each line in the language, in the
        locale's character set ({store}, {id} and {time} stand for what varies)."""
        no_bus = {"de": "es gibt keinen Sitzungsbus (DBUS_SESSION_BUS_ADDRESS ist nicht gesetzt) "
                        "und damit keinen Secret Service",
                  "ru": "сеансовой шины нет (DBUS_SESSION_BUS_ADDRESS не задана), а значит, нет "
                        "и Secret Service"}
        report = {
            "de": "Schlüsselspeicher: {store}\n"
                  "Art: an keinen Anmeldeschlüsselbund gebunden; die Schlüssel sind nur durch "
                  "die Zugriffsrechte der Dateien geschützt\n"
                  f"Anmeldeschlüsselbund: {no_bus['de']}\nSchlüssel:\n"
                  "  {id}  bevorzugt (neue Zeichenfolgen verwenden ihn)\n"
                  "    angelegt am {time}\n"
                  "    Datei: {store}/{id} (Format 1: der Schlüssel selbst)\n",
            "ru": "хранилище ключей: {store}\n"
                  "вид: хранилище не привязано к связке ключей входа; ключи защищены только правами "
                  "доступа к файлам\n"
                  f"связка ключей входа: {no_bus['ru']}\nключи:\n"
                  "  {id}  предпочтительный (его используют новые строки)\n"
                  "    создан {time}\n"
                  "    файл: {store}/{id} (формат 1: сам ключ)\n"}
        cases = [
            # (locale, a store first, arguments, exit code, standard output, standard error)
            ("de_DE.UTF-8", False, ["store"], 0,
             "Schlüsselspeicher: {store} (noch nicht angelegt; das erste Schützen eines "
             f"Passworts legt ihn an)\nkünftige Art: an keinen Anmeldeschlüsselbund gebunden "
             f"({no_bus['de']})\n", ""),
            ("ru_RU.KOI8-R", False, ["store", "--unbind-from-login"], 1, "",
             "velmor-protect: не удаётся отвязать хранилище ключей от связки ключей входа: "
             "хранилища ключей в {store} нет (его создаёт первая защита пароля)\n"),
            ("de_DE.UTF-8", True, ["store"], 0, report["de"], ""),
            ("de_DE.ISO-8859-15", True, ["store"], 0, report["de"], ""),
            ("ru_RU.UTF-8", True, ["store"], 0, report["ru"], ""),
            ("ru_RU.KOI8-R", True, ["store"], 0, report["ru"], ""),
            ("de_DE.ISO-8859-15", True, ["store", "--bind-to-login"], 1, "",
             "velmor-protect: der Schlüsselspeicher kann nicht an den Anmeldeschlüsselbund "
             f"gebunden werden: {no_bus['de']}\n"),
            ("ru_RU.UTF-8", True, ["store", "--unbind-from-login"], 0,
             "хранилище ключей {store} и так не привязано к связке ключей входа; ничего не "
             "изменено\n", ""),
        ]
        store = os.path.join(self.home, "velmor", "protect")
        for locale, made, args, code, out, error in cases:
            with self.subTest(locale=locale, made=made, args=args):
                shutil.rmtree(os.path.join(self.home, "velmor"), ignore_errors=True)
                if made:
                    self.protect(b"hunter2\n")
                env = self.env(locale)
                env.pop("XDG_RUNTIME_DIR", None)  # nor a bus socket there
                result = subprocess.run([PROTECT, *args], capture_output=True, env=env,
                                        timeout=60)
                values = {"store": store, "id": "", "time": ""}
                if made:
                    values["id"] = next(n for n in os.listdir(store) if len(n) == 32)
                    # The time as the report gives it (its form is the same in every language).
                    found = re.search(rb"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC", result.stdout)
                    values["time"] = found.group(0).decode() if found else "<no time>"
                charmap = charset(locale)
                self.assertEqual(result.returncode, code, result.stderr)
                self.assertEqual(result.stdout, encode(out.format(**values), charmap),
                                 result.stdout.decode(charmap, "replace"))
                self.assertEqual(result.stderr, encode(error.format(**values), charmap),
                                 result.stderr.decode(charmap, "replace"))

    def test_file_stream_terminal_and_parse_messages_follow_the_locale(self):
        os.mkdir(os.path.join(self.home, "sub"))
        # A file name that is text in none of the character sets: it must come
        # back byte for byte.
        name = b"fehlt/\xfc\xff.txt"
        odd, not_hex, cut = b"abc\n", b"ab\xfcd\n", b"\nabcd\n1234\n"
        cases = [
            # locale, arguments, redirection, input, the message's pieces (text
            # in the locale's character set, bytes as they are)
            ("de_DE.UTF-8", ("protect", "-o", name), None, b"s\n",
             ["„", name, "“ kann nicht geschrieben werden: in „fehlt“ kann keine Datei angelegt "
                         "werden: "]),
            ("ru_RU.CP1251", ("protect", "-o", name), None, b"s\n",
             ["не удаётся записать «", name, "»: не удаётся создать файл в «fehlt»: "]),
            # Neither has the language's quotation marks: plain ones stand in.
            ("ru_RU.KOI8-R", ("protect", "-o", name), None, b"s\n",
             ["не удаётся записать \"", name, "\": не удаётся создать файл в \"fehlt\": "
                                            "Нет такого файла или каталога\n"]),
            ("de_DE.ISO-8859-15", ("protect", "-o", "sub"), None, b"s\n",
             ["\"sub\" kann nicht geschrieben werden: Ist ein Verzeichnis\n"]),
            ("ru_RU.UTF-8", ("protect", "-o", "sub"), None, b"s\n", ["не удаётся записать «sub»: "]),
            ("de_DE.ISO-8859-15", ("unprotect",), None, odd,
             ["die geschützte Zeichenfolge hat eine ungerade Anzahl von Ziffern (3); jedes Byte "
              "braucht zwei\n"]),
            ("ru_RU.KOI8-R", ("unprotect",), None, not_hex,
             ["в защищённой строке на позиции 3 стоит символ, не являющийся шестнадцатеричной "
              "цифрой\n"]),
            ("de_DE.UTF-8", ("unprotect",), None, not_hex,
             ["die geschützte Zeichenfolge hat an Position 3 ein Zeichen, das keine "
              "Hexadezimalziffer ist\n"]),
            ("ru_RU.UTF-8", ("unprotect",), None, odd,
             ["в защищённой строке нечётное число цифр (3); на каждый байт нужно две\n"]),
            ("de_DE.ISO-8859-15", ("unprotect",), None, cut,
             ["die geschützte Zeichenfolge ist nach ihren ersten 4 Zeichen durch einen "
              "Zeilenumbruch getrennt, am Ende von Zeile 2; fügen Sie ihre Zeilen zu einer Zeile "
              "zusammen\n"]),
            ("ru_RU.KOI8-R", ("unprotect",), None, cut,
             ["защищённая строка разорвана переводом строки после символа 4, в конце 2-й строки "
              "текста; соедините её части в одну строку\n"]),
            ("de_DE.ISO-8859-15", ("protect",), ">/dev/full", b"s\n",
             ["in die Standardausgabe kann nicht geschrieben werden: "]),
            ("ru_RU.KOI8-R", ("protect",), ">/dev/full", b"s\n",
             ["не удаётся записать в стандартный вывод: "]),
            # Closed standard input is asked for at the terminal; here, in a
            # session of its own, there is none.
            ("ru_RU.UTF-8", ("protect",), "<&-", None, ["негде задать вопрос: "]),
            ("de_DE.UTF-8", ("protect",), None, b"Sec\xffret\n",
             ["das Passwort ist kein gültiger Text: Byte 4 beginnt kein gültiges Zeichen im "
              "Zeichensatz UTF-8\n"]),
        ]
        for locale, args, redirect, given, pieces in cases:
            with self.subTest(locale=locale, args=args, redirect=redirect):
                charmap = locale.split(".")[1]
                want = b"velmor-protect: " + b"".join(
                    p if isinstance(p, bytes) else encode(p, charmap) for p in pieces)
                result = self.run_cli(*args, input=given, locale=locale, redirect=redirect,
                                      cwd=self.home, start_new_session=True)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr[:len(want)], want,
                                 result.stderr.decode(charmap.replace("CP", "cp"), "replace"))
                self.assertEqual(sorted(os.listdir(self.home)), ["sub"], "a file was left")
        # The terminal's own limit on a typed line.
        for locale, says in [("de_DE.UTF-8", "die Zeile ist länger als 65536 Byte\n"),
                             ("ru_RU.KOI8-R", "длина строки превышает 65536 байт\n")]:
            with self.subTest(locale=locale, typed="70000 bytes"):
                terminal = Terminal([PROTECT, "protect"], self.env(locale))
                self.addCleanup(terminal.close)
                terminal.wait_for(prompt(locale))
                terminal.type(b"y" * 70000 + b"\r")
                terminal.process.communicate(timeout=60)
                self.assertEqual(terminal.process.returncode, 1)
                terminal.wait_for(b"velmor-protect: " + encode(says, locale.split(".")[1]).replace(
                    b"\n", b"\r\n"), timeout=5)


class StandardStreamFailures(CliTestCase):
    def commands(self):
        protected = self.protect(SECRET + b"\n")
        return protected, [
            ("protect", ["protect"], SECRET + b"\n"),
            ("unprotect", ["unprotect"], protected),
            ("unprotect --reveal", ["unprotect", "--reveal"], protected),
            ("--help", ["--help"], b""),
        ]

    def test_a_failed_write_is_an_error_for_every_command(self):
        protected, commands = self.commands()
        sinks = [
            ("a full device", ">/dev/full", "No space left on device"),
            ("a closed standard output", ">&-", "Bad file descriptor"),
            ("standard output open for reading", "1</dev/null", "Bad file descriptor"),
            ("a pipe nobody reads", None, "Broken pipe"),
        ]
        for sink, redirect, reason in sinks:
            for name, args, data in commands:
                with self.subTest(sink=sink, command=name):
                    if redirect is None:
                        read_end, write_end = os.pipe()
                        os.close(read_end)
                        try:
                            result = self.run_cli(*args, input=data, stdout=write_end)
                        finally:
                            os.close(write_end)
                    else:
                        result = self.run_cli(*args, input=data, redirect=redirect)
                    self.assertEqual(
                        (result.returncode, result.stderr.decode()),
                        (1, f"velmor-protect: cannot write to standard output: {reason}\n"))
        # Output with nowhere to go went nowhere else: the key store still
        # opens what it opened before.
        self.assertEqual(self.reveal(protected).stdout, SECRET + b"\n")

    def test_a_failed_read_is_an_error_not_an_empty_input(self):
        _, commands = self.commands()
        sources = [
            ("a directory", "</", "Is a directory"),
            ("a file open for writing", f'0>"{os.path.join(self.home, "written")}"',
             "Bad file descriptor"),
        ]
        for source, redirect, reason in sources:
            for name, args, _ in commands:
                if name == "--help":
                    continue
                with self.subTest(source=source, command=name):
                    result = self.run_cli(*args, input=None, redirect=redirect)
                    self.assertEqual(
                        (result.returncode, result.stdout, result.stderr.decode()),
                        (1, b"", f"velmor-protect: cannot read standard input: {reason}\n"))


class PasswordInput(CliTestCase):
    def check(self, locale, data, expected, error, reveal_locale=None):
        """`data` on standard input gives the password `expected` (as the
        reveal writes it) or fails with `error` and says nothing of it."""
        # A '?' expected is a character the code page cannot hold, accepted.
        flags = ("--accept-changed-characters",) if expected and b"?" in expected else ()
        result = self.run_cli("protect", *flags, input=data, locale=locale)
        if error is not None:
            self.assertEqual((result.returncode, result.stdout), (1, b""), result.stderr)
            self.assertIn(error, result.stderr.decode(charset(locale), "replace"))
            self.assertNotIn(b"Secret", result.stderr)
            return
        self.assertEqual(result.returncode, 0, result.stderr)
        revealed = self.reveal(result.stdout, reveal_locale or locale)
        self.assertEqual((revealed.returncode, revealed.stdout), (0, expected + b"\n"),
                         revealed.stderr)

    def test_edge_cases_of_the_input_line(self):
        inside = SECRET[:6]
        rest = SECRET[6:]
        cases = [
            ("a byte-order mark before the text", b"\xef\xbb\xbf" + SECRET + b"\n", SECRET, None),
            ("a byte-order mark and CRLF", b"\xef\xbb\xbf" + SECRET + b"\r\n", SECRET, None),
            ("only a byte-order mark", b"\xef\xbb\xbf\n", None, "the password is empty"),
            # Kept as the character it is, which code page 1252 has no byte for.
            ("a byte-order mark later in the line", SECRET + "\ufeff".encode() + b"\n",
             SECRET + b"?", None),
            ("a byte that starts no character", inside + b"\xff" + rest + b"\n", None,
             "byte 7 does not start a valid character in the character set UTF-8"),
            ("a continuation byte alone", inside + b"\x80" + rest + b"\n", None,
             "byte 7 does not start a valid character"),
            ("an overlong form", inside + b"\xc0\xaf" + rest + b"\n", None,
             "byte 7 does not start a valid character"),
            ("an encoded surrogate", inside + b"\xed\xa0\x80" + rest + b"\n", None,
             "byte 7 does not start a valid character"),
            ("a character cut at the end", SECRET + b"\xe2\x82\n", None,
             f"ends in the middle of a character (at byte {len(SECRET) + 1})"),
            ("a NUL byte", SECRET[:3] + b"\0" + SECRET[3:] + b"\n", None,
             "the password has a NUL byte (byte 4)"),
            ("a NUL byte at the end", SECRET + b"\0\n", None,
             f"the password has a NUL byte (byte {len(SECRET) + 1})"),
            ("a CRLF line end", SECRET + b"\r\n", SECRET, None),
            # The line ends at its first CR or LF, as in the window.
            ("two CRs before the LF", SECRET + b"\r\r\n", SECRET, None),
            ("a CR alone", SECRET + b"\rsecond line\n", SECRET, None),
            ("a CR at the end of the input", SECRET + b"\r", SECRET, None),
            ("a CR first", b"\r" + SECRET + b"\n", None, "the password is empty"),
            ("no line end", SECRET, SECRET, None),
            ("a second line", SECRET + b"\nsecond line\n", SECRET, None),
            ("an empty first line", b"\n" + SECRET + b"\n", None, "the password is empty"),
            ("no input at all", b"", None, "the password is empty"),
            ("letters beyond ASCII", "Grüße, 5 €".encode(), "Grüße, 5 €".encode(), None),
            ("65,536 bytes", b"a" * 65536 + b"\n", b"a" * 65536, None),
            ("65,537 bytes", b"a" * 65537 + b"\n", None, "the password is longer than 65536 bytes"),
        ]
        for name, data, expected, error in cases:
            with self.subTest(name):
                self.check("C.UTF-8", data, expected, error)

    def test_text_in_the_locales_character_set(self):
        secret_1251 = "Секрет".encode("cp1251")
        cases = [
            ("CP1251 letters", "ru_RU.CP1251", secret_1251 + b"\n", secret_1251, None, None),
            ("a byte CP1251 leaves undefined", "ru_RU.CP1251", SECRET + b"\x98\n", None,
             f"байт {len(SECRET) + 1} не начинает допустимый символ в кодировке CP1251",
             None),
            # Only UTF-8 gives those bytes the meaning of a byte-order mark.
            ("UTF-8's byte-order mark in CP1251", "ru_RU.CP1251", b"\xef\xbb\xbf" + SECRET + b"\n",
             b"\xef\xbb\xbf" + SECRET, None, None),
            ("GB18030's byte-order mark", "zh_CN.GB18030", b"\x84\x31\x95\x33" + SECRET + b"\n",
             SECRET, None, None),
            ("a Shift-JIS character cut at the end", "ja_JP.SJIS", SECRET + b"\x83\n", None,
             f"ends in the middle of a character (at byte {len(SECRET) + 1})", None),
            # An ASCII locale says which locale to run the program in.
            ("UTF-8 in the C locale", "C", "Café".encode() + b"\n", None,
             'the password is not valid text: byte 4 is not ASCII, and the locale "C" takes only '
             "ASCII; run the program in the locale the password is typed in (as LC_ALL=C.UTF-8 "
             "for UTF-8 text)\n", None),
            ("CP1251 in the POSIX locale", "POSIX", b"Sec" + secret_1251 + b"\n", None,
             'byte 4 is not ASCII, and the locale "POSIX" takes only ASCII; run the program in '
             "the locale the password is typed in", None),
            ("a locale that is not installed", "xx_XX.UTF-8", "Café".encode() + b"\n", None,
             'the password is not valid text: byte 4 is not ASCII, and the locale "xx_XX.UTF-8" '
             "is not available on this system, so only ASCII is taken; run the program in an "
             'installed locale of the character set the password is typed in ("locale -a" lists '
             "them)\n", None),
            ("UTF-8 revealed in KOI8-R", "ru_RU.UTF-8", "Секрет".encode() + b"\n",
             "Секрет".encode("koi8_r"), None, "ru_RU.KOI8-R"),
            ("the euro sign revealed in ISO-8859-15", "C.UTF-8", "5 €".encode() + b"\n",
             "5 €".encode("iso8859_15"), None, "de_DE.ISO-8859-15"),
        ]
        for name, locale, data, expected, error, reveal_locale in cases:
            with self.subTest(name):
                self.check(locale, data, expected, error, reveal_locale)

    def test_input_that_arrives_late_on_a_non_blocking_pipe_is_waited_for(self):
        read_end, write_end = os.pipe()
        os.set_blocking(read_end, False)
        process = subprocess.Popen([PROTECT, "protect"], stdin=read_end, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, env=self.env())
        os.close(read_end)
        time.sleep(0.5)
        try:
            os.write(write_end, SECRET + b"\n")
        except BrokenPipeError:
            pass  # the program has already ended; its status says how
        finally:
            os.close(write_end)
        protected, error = process.communicate(timeout=60)
        self.assertEqual(process.returncode, 0, error)
        self.assertEqual(self.reveal(protected).stdout, SECRET + b"\n")

    def test_characters_the_code_page_cannot_hold_are_refused_unless_accepted(self):
        all_six = ("Characters 1-6 of the password cannot be stored in code page 1252 and become "
                   "question marks.")
        cases = [
            ("Cyrillic in an English locale", "C.UTF-8", "пароль1", (), 1, all_six, None),
            ("the change accepted", "C.UTF-8", "пароль1", ("--accept-changed-characters",), 0,
             all_six, "??????1"),
            ("Cyrillic in a Russian locale", "ru_RU.UTF-8", "пароль1", (), 0, None, "пароль1"),
            ("one letter the Russian code page lacks", "ru_RU.UTF-8", "фα", (), 1,
             "Символ 2 пароля нельзя сохранить в кодовой странице 1251, он станет "
             "вопросительным знаком.", None),
            ("one with a look-alike there", "ru_RU.UTF-8", "фä", (), 1,
             "Символ 2 пароля нельзя сохранить в кодовой странице 1251, он будет заменён "
             "похожим символом.", None),
            ("the look-alike accepted", "C.UTF-8", "1ā", ("--accept-changed-characters",), 0,
             "Character 2 of the password cannot be stored in code page 1252 and becomes a "
             "similar-looking character.", "1a"),
            # Each half of its surrogate pair becomes '?', as on Windows.
            ("an emoji accepted", "C.UTF-8", "1\U0001F600", ("--accept-changed-characters",), 0,
             "Character 2 of the password cannot be stored in code page 1252 and becomes two "
             "question marks.", "1??"),
        ]
        for name, locale, text, flags, code, warning, revealed in cases:
            with self.subTest(name):
                result = self.run_cli("protect", *flags, input=text.encode() + b"\n",
                                      locale=locale)
                error = result.stderr.decode()
                self.assertEqual(result.returncode, code, error)
                if warning is None:
                    self.assertEqual(error, "")
                else:
                    self.assertIn(warning, error)
                self.assertFalse(set(text) - set("1") & set(error), "never shows the password")
                if revealed is not None:
                    shown = self.reveal(result.stdout, locale)
                    self.assertEqual(shown.stdout.decode(), revealed + "\n")
                else:
                    self.assertEqual(result.stdout, b"", "nothing protected")

    def test_a_password_the_locale_cannot_show_is_not_revealed(self):
        protected = self.protect("5 €".encode() + b"\n")
        result = self.reveal(protected, "en_US.ISO-8859-1")
        self.assertEqual((result.returncode, result.stdout), (1, b""))
        self.assertIn("character 3 has no form in the character set ISO-8859-1",
                      result.stderr.decode())


OPENS = b"the protected string opens for this user\n"
OLD = b"an older protected string\n"


def snapshot(folder):
    """What a folder holds: each name with its bytes, mode and inode."""
    found = {}
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        info = os.lstat(path)
        data = None
        if os.path.isfile(path) and not os.path.islink(path):
            with open(path, "rb") as f:
                data = f.read()
        found[name] = (data, info.st_mode, info.st_ino)
    return found


class OutputFile(CliTestCase):
    def setUp(self):
        super().setUp()
        self.folder = tempfile.mkdtemp(prefix="velmor-out-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.target = os.path.join(self.folder, "string.txt")

    def old_file(self, mode=0o640):
        with open(self.target, "wb") as f:
            f.write(OLD)
        os.chmod(self.target, mode)

    def revealed(self, path):
        with open(path, "rb") as f:
            return self.reveal(f.read()).stdout

    def test_each_spelling_writes_the_string_to_the_file_and_nothing_to_standard_output(self):
        spellings = [["-o", self.target], ["--output", self.target], [f"--output={self.target}"],
                     [f"-o{self.target}"], ["-o", "string.txt"], ["--accept-changed-characters",
                     "-o", self.target], ["-o", self.target, "--accept-changed-characters"]]
        for args in spellings:
            with self.subTest(args=args):
                result = self.run_cli("protect", *args, input=SECRET + b"\n", cwd=self.folder)
                self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"", b""))
                self.assertEqual(self.revealed(self.target), SECRET + b"\n")
                self.assertEqual(os.listdir(self.folder), ["string.txt"])
                os.remove(self.target)
        # "-" is standard output.
        result = self.run_cli("protect", "-o", "-", input=SECRET + b"\n", cwd=self.folder)
        self.assertEqual((result.returncode, os.listdir(self.folder)), (0, []), result.stderr)
        self.assertEqual(self.reveal(result.stdout).stdout, SECRET + b"\n")

    def test_a_new_file_is_0600_and_a_replaced_one_keeps_its_mode_whatever_the_umask(self):
        for umask in (0o000, 0o022, 0o077):
            for before in (None, 0o600, 0o644, 0o640, 0o400, 0o666):
                with self.subTest(umask=oct(umask), before=before and oct(before)):
                    if before is not None:
                        self.old_file(before)
                    result = self.run_cli("protect", "-o", self.target, input=SECRET + b"\n",
                                          preexec_fn=lambda u=umask: os.umask(u))
                    self.assertEqual(result.returncode, 0, result.stderr)
                    mode = os.stat(self.target).st_mode & 0o7777
                    self.assertEqual(oct(mode), oct(before if before is not None else 0o600))
                    self.assertEqual(self.revealed(self.target), SECRET + b"\n")
                    self.assertEqual(os.listdir(self.folder), ["string.txt"], "no file left")
                    os.remove(self.target)

    def test_a_name_as_long_as_the_folder_takes(self):
        name = "n" * os.pathconf(self.folder, "PC_NAME_MAX")
        result = self.run_cli("protect", "-o", name, input=SECRET + b"\n", cwd=self.folder)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(os.listdir(self.folder), [name])
        self.assertEqual(self.revealed(os.path.join(self.folder, name)), SECRET + b"\n")

    def test_a_symbolic_link_is_followed_and_stays_a_link(self):
        inner = os.path.join(self.folder, "inner")
        os.mkdir(inner)
        real = os.path.join(inner, "real.txt")
        with open(real, "wb") as f:
            f.write(OLD)
        os.chmod(real, 0o644)
        os.symlink("inner/real.txt", self.target)
        result = self.run_cli("protect", "-o", self.target, input=SECRET + b"\n")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(os.readlink(self.target), "inner/real.txt")
        self.assertEqual(os.stat(real).st_mode & 0o777, 0o644)
        self.assertEqual(self.revealed(real), SECRET + b"\n")
        self.assertEqual(sorted(os.listdir(inner)), ["real.txt"])

    @unittest.skipUnless(os.geteuid() == 0, "links of another user are made as root")
    def test_a_link_of_another_user_in_a_sticky_shared_folder_is_not_followed(self):
        # As root, a file of root's that a link leads to. In a sticky folder
        # that everyone may write to, only a link of the caller's or of the
        # folder's owner is followed, whatever the system's own
        # protected_symlinks setting; elsewhere any link is.
        other = 65534
        private = os.path.join(self.folder, "private")
        os.mkdir(private, 0o700)
        secret = os.path.join(private, "secret.txt")
        cases = [
            # name, folder mode, folder owner, links (name, text, owner), output, followed
            ("sticky, another user's link", 0o1777, 0, [("string.txt", secret, other)],
             "string.txt", False),
            ("sticky, another user's relative link", 0o1777, 0,
             [("string.txt", "../private/secret.txt", other)], "string.txt", False),
            ("sticky, the caller's link to another user's", 0o1777, 0,
             [("string.txt", "hop", 0), ("hop", secret, other)], "string.txt", False),
            ("sticky, another user's link to a folder on the way", 0o1777, 0,
             [("inner", private, other)], "inner/secret.txt", False),
            ("sticky, the caller's link", 0o1777, 0, [("string.txt", secret, 0)], "string.txt",
             True),
            ("sticky, the folder owner's link", 0o1777, other,
             [("string.txt", secret, other)], "string.txt", True),
            ("plain folder, another user's link", 0o755, 0, [("string.txt", secret, other)],
             "string.txt", True),
            ("open to all but not sticky", 0o777, 0, [("string.txt", secret, other)],
             "string.txt", True),
            ("sticky but not open to all", 0o1775, 0, [("string.txt", secret, other)],
             "string.txt", True),
        ]
        for index, (name, mode, owner, links, output, followed) in enumerate(cases):
            with self.subTest(name):
                shared = os.path.join(self.folder, f"shared{index}")
                os.mkdir(shared)
                for link, text, link_owner in links:
                    os.symlink(text, os.path.join(shared, link))
                    os.lchown(os.path.join(shared, link), link_owner, link_owner)
                os.chown(shared, owner, owner)
                os.chmod(shared, mode)
                with open(secret, "wb") as f:
                    f.write(OLD)
                os.chmod(secret, 0o600)
                before = (snapshot(shared), snapshot(private))
                output = os.path.join(shared, output)
                result = self.run_cli("protect", "-o", output, input=SECRET + b"\n")
                if followed:
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(self.revealed(secret), SECRET + b"\n")
                    self.assertEqual(snapshot(shared), before[0], "the links stay links")
                else:
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertEqual(result.stdout, b"")
                    self.assertEqual(result.stderr.decode(), (
                        f"velmor-protect: cannot write '{output}': "
                        f"'{os.path.join(shared, links[-1][0])}' is a symbolic link that "
                        "another user made in a folder that everyone may write to (as /tmp), "
                        "and such a link is not followed; name the file it leads to instead if "
                        "that is the file meant\n"))
                    self.assertEqual((snapshot(shared), snapshot(private)), before,
                                     "the file byte for byte as it was, nothing left behind")

    def check_untouched(self, result, before, error):
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(result.stdout, b"")
        self.assertIn(error, result.stderr.decode())
        self.assertNotIn(SECRET, result.stderr)
        self.assertEqual(snapshot(self.folder), before, "the folder as it was")

    def test_a_failure_leaves_the_file_as_it_was_and_no_file_behind(self):
        target = self.target
        store = os.path.join(self.home, "velmor", "protect")
        missing = os.path.join(self.folder, "missing", "string.txt")
        sub = os.path.join(self.folder, "sub")
        dangling = os.path.join(self.folder, "dangling")

        def limit_file_size():
            resource.setrlimit(resource.RLIMIT_FSIZE, (16, 16))

        cases = [
            # name, output, password line, error, before the run, child setup
            ("refused characters", target, "пароль".encode() + b"\n", "nothing was protected",
             None, None),
            ("an empty password", target, b"\n", "the password is empty", None, None),
            ("invalid text", target, b"\xff\n", "byte 1 does not start a valid character", None,
             None),
            ("a key store open to others", target, SECRET + b"\n",
             f"{store} is open to group or others", lambda: os.chmod(store, 0o755), None),
            ("a file size limit", target, SECRET + b"\n",
             f"cannot write '{target}': File too large", None, limit_file_size),
            ("a missing folder", missing, SECRET + b"\n",
             f"cannot write '{missing}': cannot create a file in '{os.path.dirname(missing)}': "
             "No such file or directory", None, None),
            ("a folder as the file", sub, SECRET + b"\n", f"cannot write '{sub}': Is a directory",
             lambda: os.mkdir(sub), None),
            ("a link to nothing", dangling, SECRET + b"\n",
             f"cannot write '{dangling}': it is a symbolic link that cannot be followed: "
             "No such file or directory", lambda: os.symlink("nowhere", dangling), None),
            ("a device", "/dev/null", SECRET + b"\n",
             "cannot write '/dev/null': it is not a regular file", None, None),
        ]
        for name, output, line, error, prepare, child in cases:
            with self.subTest(name):
                self.protect(b"made the store\n")
                self.old_file()
                if prepare is not None:
                    prepare()
                before = snapshot(self.folder)
                result = self.run_cli("protect", "-o", output, input=line, preexec_fn=child)
                self.check_untouched(result, before, error)
                shutil.rmtree(self.home)
                os.mkdir(self.home)

    def test_a_failing_call_on_the_new_contents_leaves_the_file_as_it_was(self):
        """Each call that makes the new contents durable failing once (strace
        fails that one call): the close counts, as some file systems report a
        lost write only there. Then the folder's fsync after the rename, and
        every removal while the folder is checked."""
        if shutil.which("strace") is None:
            self.skipTest("strace is not installed")
        self.protect(b"made the store\n")
        self.old_file()
        cases = [("fchmod", "write"), ("write", "write"), ("fsync", "write"),
                 ("close", "write"), ("renameat", "replace")]
        kinds = [kind for kind, _ in cases]
        trace = os.path.join(self.home, "trace")
        subprocess.run(["strace", "-f", "-qq", "-o", trace, "-e",
                        "trace=openat," + ",".join(kinds), PROTECT, "protect", "-o", self.target],
                       input=SECRET + b"\n", env=self.env(), capture_output=True, timeout=60,
                       check=True)
        # Which call of its kind each one is: the first on the last temporary
        # file made (the one written; the first only shows a file can be made),
        # and the folder's fsync after the rename.
        counts, fd, index, folder_sync = {}, None, {}, None
        with open(trace) as f:
            for line in f:
                call = re.match(r"^\d+\s+(\w+)\((\d*)", line)
                if not call:
                    continue
                kind, first = call.groups()
                counts[kind] = counts.get(kind, 0) + 1
                if kind == "openat" and ".string.txt.velmor-" in line:
                    fd, index = line.rsplit("= ", 1)[1].strip(), {}
                elif fd is not None and kind not in index and (first == fd or kind == "renameat"):
                    index[kind] = counts[kind]
                elif kind == "fsync" and "renameat" in index and folder_sync is None:
                    folder_sync = counts[kind]
        self.assertEqual(sorted(index), sorted(kinds), "each call seen in the trace")
        self.assertIsNotNone(folder_sync, "the folder's fsync seen in the trace")
        for kind, verb in cases:
            with self.subTest(kind):
                self.old_file()
                before = snapshot(self.folder)
                result = subprocess.run(
                    ["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + kind, "-e",
                     f"inject={kind}:error=EIO:when={index[kind]}", PROTECT, "protect", "-o",
                     self.target], input=SECRET + b"\n", env=self.env(), stdout=subprocess.PIPE,
                    stderr=subprocess.PIPE, timeout=60)
                self.check_untouched(result, before,
                                     f"cannot {verb} '{self.target}': Input/output error")
        # Once renamed, the old contents are gone: a folder that cannot be made
        # durable is a failure that says the file holds the new string.
        self.old_file()
        result = subprocess.run(
            ["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=fsync", "-e",
             f"inject=fsync:error=EIO:when={folder_sync}", PROTECT, "protect", "-o", self.target],
            input=SECRET + b"\n", env=self.env(), capture_output=True, timeout=60)
        self.assertEqual((result.returncode, result.stdout, result.stderr.decode()), (
            1, b"", f"velmor-protect: '{self.target}' was written, but its folder could not be "
            "made durable: Input/output error\n"))
        self.assertEqual(os.listdir(self.folder), ["string.txt"], "no temporary file left")
        self.assertEqual(self.revealed(self.target), SECRET + b"\n")
        # The check made before the password is asked for leaves no file of
        # its own, even where no file can be removed.
        self.old_file()
        result = subprocess.run(
            ["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=unlinkat", "-e",
             "inject=unlinkat:error=EIO", PROTECT, "protect", "-o", self.target],
            input=SECRET + b"\n", env=self.env(), capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(os.listdir(self.folder), ["string.txt"], "no file left by the check")
        self.assertEqual(self.revealed(self.target), SECRET + b"\n")
        # Where the file system makes no file without a name, the check makes
        # a named one: removed, or a failure that names it, before the
        # password is read.
        with tempfile.NamedTemporaryFile() as trace:
            subprocess.run(["strace", "-f", "-qq", "-o", trace.name, "-e", "trace=openat",
                            PROTECT, "protect", "-o", self.target], input=SECRET + b"\n",
                           env=self.env(), capture_output=True, timeout=60)
            with open(trace.name) as f:
                calls = [line for line in f if " openat(" in line]
        unnamed = [n for n, line in enumerate(calls, 1) if "O_TMPFILE" in line]
        self.assertEqual(len(unnamed), 1, "one file without a name made")
        no_unnamed = ["-e", f"inject=openat:error=EOPNOTSUPP:when={unnamed[0]}"]
        for removal_fails in (False, True):
            with self.subTest(removal_fails=removal_fails):
                self.old_file()
                result = subprocess.run(
                    ["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=openat,unlinkat",
                     *no_unnamed, *(["-e", "inject=unlinkat:error=EIO"] if removal_fails else []),
                     PROTECT, "protect", "-o", self.target], input=SECRET + b"\n",
                    env=self.env(), capture_output=True, timeout=60)
                if not removal_fails:
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(os.listdir(self.folder), ["string.txt"])
                    self.assertEqual(self.revealed(self.target), SECRET + b"\n")
                    continue
                left = [name for name in os.listdir(self.folder) if name != "string.txt"]
                self.assertEqual(len(left), 1, os.listdir(self.folder))
                self.assertEqual((result.returncode, result.stdout, result.stderr.decode()), (
                    1, b"", "velmor-protect: cannot remove '%s', made to check that its folder "
                    "takes a new file: Input/output error\n" % os.path.join(self.folder, left[0])))
                with open(self.target, "rb") as f:
                    self.assertEqual(f.read(), OLD)

    def test_a_file_of_the_key_store_is_never_replaced(self):
        # A key replaced by a string would lose every string made with it.
        protected = self.protect(SECRET + b"\n")
        velmor = os.path.join(self.home, "velmor")
        store = os.path.join(velmor, "protect")
        key = next(name for name in os.listdir(store) if len(name) == 32)
        os.symlink(os.path.join(store, key), os.path.join(self.folder, "key-link"))
        # A store set aside, and a folder of the user's own, below the program's.
        for below in ("protect.set-aside-20270102-120000", "mine"):
            os.makedirs(os.path.join(velmor, below), mode=0o700)
        shutil.copy2(os.path.join(store, key),
                     os.path.join(velmor, "protect.set-aside-20270102-120000", key))
        cases = [
            # output, the folder the message names
            (os.path.join(store, key), store),
            (os.path.join(store, "preferred"), store),
            (os.path.join(store, "string.txt"), store),
            (os.path.join(velmor, "string.txt"), velmor),
            (os.path.join(self.folder, "key-link"), store),
            (os.path.join(self.folder, "..", os.path.basename(self.home), "velmor", "protect",
                          "string.txt"), store),
            (os.path.join(velmor, "protect.set-aside-20270102-120000", key), velmor),
            (os.path.join(velmor, ".protect-convert"), velmor),
            (os.path.join(velmor, "mine", "string.txt"), velmor),
        ]
        before = snapshot(velmor), snapshot(store)
        for output, folder in cases:
            with self.subTest(output):
                result = self.run_cli("protect", "-o", output, input=SECRET + b"\n")
                self.assertEqual((result.returncode, result.stdout, result.stderr.decode()), (
                    1, b"", f"velmor-protect: cannot write '{output}': {folder} is the key "
                    "store's folder, which holds only the store's own files\n"))
                self.assertEqual((snapshot(velmor), snapshot(store)), before)
        self.assertEqual(self.reveal(protected).stdout, SECRET + b"\n")

    def test_a_file_its_owner_made_read_only_is_refused_and_kept(self):
        # Root may write any file, so the case runs as another user there.
        uid = os.geteuid() if os.geteuid() != 0 else 4321

        def as_user():
            if uid != os.geteuid():
                os.setgid(uid)
                os.setuid(uid)

        for path in (self.home, self.folder):
            os.chown(path, uid, uid)
        self.old_file(mode=0o444)
        os.chown(self.target, uid, uid)
        before = snapshot(self.folder)
        result = self.run_cli("protect", "-o", self.target, input=SECRET + b"\n",
                              preexec_fn=as_user)
        self.check_untouched(result, before, f"cannot write '{self.target}': Permission denied")

    def run_on_own_mount(self, remount):
        """protect -o on a small tmpfs of its own (in a mount namespace) that
        `remount` makes full or read-only after an old file is put there."""
        if shutil.which("unshare") is None or subprocess.run(
                ["unshare", "-rm", "true"], capture_output=True).returncode != 0:
            self.skipTest("no mount namespace can be made here (unshare -rm)")
        script = (
            'set -e; mount -t tmpfs -o size=16k,mode=0755 velmor "$1"; '
            'printf "an older protected string\\n" > "$1/string.txt"; chmod 640 "$1/string.txt"; '
            + remount + '; set +e; '
            'printf "%s\\n" "$2" | "$0" protect -o "$1/string.txt"; echo "status=$?"; '
            'ls -a "$1"; stat -c "mode=%a" "$1/string.txt"; cat "$1/string.txt"')
        return subprocess.run(["unshare", "-rm", "sh", "-c", script, PROTECT, self.folder,
                               SECRET.decode()], capture_output=True, env=self.env(), timeout=60)

    def test_a_full_or_read_only_file_system_leaves_the_file_as_it_was(self):
        cases = [
            ("full", 'dd if=/dev/zero of="$1/fill" bs=1k count=64 2>/dev/null || true',
             "No space left on device", [".", "..", "fill", "string.txt"]),
            ("read-only", 'mount -o remount,ro "$1"',
             "Read-only file system",
             [".", "..", "string.txt"]),
        ]
        for name, remount, reason, names in cases:
            with self.subTest(name):
                result = self.run_on_own_mount(remount)
                out = result.stdout.decode().splitlines()
                self.assertEqual(out[0], "status=1", result.stderr)
                self.assertEqual(sorted(out[1:-2]), names, "no temporary file left")
                self.assertEqual(out[-2:], ["mode=640", OLD.decode().strip()])
                self.assertEqual(result.stderr.decode(), f"velmor-protect: cannot write "
                                 f"'{self.folder}/string.txt': {reason}\n")


class UnprotectSources(CliTestCase):
    def test_the_string_from_a_file_or_standard_input_and_quiet_success(self):
        protected = self.protect(SECRET + b"\n")
        folder = tempfile.mkdtemp(prefix="velmor-in-")
        self.addCleanup(shutil.rmtree, folder, True)
        path = lambda name: os.path.join(folder, name)
        def altered_at(at):
            return protected[:at] + (b"0" if protected[at:at + 1] != b"0" else b"1") + \
                protected[at + 1:]

        # One digit changed in the key's id, and one in the sealed bytes.
        for name, data in [("string.txt", protected), ("empty.txt", b""),
                           # As an editor saves it (Notepad): a byte-order mark, CRLF.
                           ("bom.txt", b"\xef\xbb\xbf" + protected.replace(b"\n", b"\r\n")),
                           ("altered.txt", altered_at(40)), ("changed.txt", altered_at(-10))]:
            with open(path(name), "wb") as f:
                f.write(data)
        good, empty, altered = path("string.txt"), path("empty.txt"), path("altered.txt")
        changed = path("changed.txt")
        missing = path("missing.txt")
        cases = [
            # arguments, standard input, redirection, status, output, error
            ([good], b"", None, 0, OPENS, ""),
            (["--reveal", path("bom.txt")], b"", None, 0, SECRET + b"\n", ""),
            (["--reveal"], b"\xef\xbb\xbf" + protected, None, 0, SECRET + b"\n", ""),
            # Only at the start.
            (["-q"], protected.strip() + b"\xef\xbb\xbf", None, 1, b"",
             "has a character that is not a hexadecimal digit at position "),
            (["--reveal", good], b"", None, 0, SECRET + b"\n", ""),
            ([good, "--reveal"], b"", None, 0, SECRET + b"\n", ""),
            (["-q", good], b"", None, 0, b"", ""),
            (["--quiet", good], b"", None, 0, b"", ""),
            (["-q", "--reveal", good], b"", None, 0, SECRET + b"\n", ""),
            (["-q", good], b"", ">&-", 0, b"", ""),
            (["-"], protected, None, 0, OPENS, ""),
            (["-q", "-"], protected, None, 0, b"", ""),
            ([], protected, None, 0, OPENS, ""),
            (["-q"], protected, None, 0, b"", ""),
            (["-q", good], b"", "0</", 0, b"", ""),
            (["-q", altered], b"", None, 1, b"", "cannot open the protected string: the key "),
            (["-q", changed], b"", None, 1, b"", "the protected string does not open for this "
             "user: the data cannot be opened: it was changed after it was made (a character "
             "altered in copying, say), or it was made with an extra secret that was not given "
             "now; copy it again from where it was saved\n"),
            (["-q"], b"", None, 1, b"", "there is no protected string on standard input"),
            (["-q", empty], b"", None, 1, b"", f"there is no protected string in '{empty}'"),
            ([missing], b"", None, 1, b"", f"cannot read '{missing}': No such file or directory"),
            ([folder], b"", None, 1, b"", f"cannot read '{folder}': Is a directory"),
            ([good], b"", ">&-", 1, b"", "cannot write to standard output: Bad file descriptor"),
        ]
        for args, data, redirect, code, out, error in cases:
            with self.subTest(args=args, redirect=redirect):
                result = self.run_cli("unprotect", *args, input=data, redirect=redirect)
                self.assertEqual((result.returncode, result.stdout), (code, out), result.stderr)
                if error:
                    self.assertIn(error, result.stderr.decode())
                else:
                    self.assertEqual(result.stderr, b"")


    def test_a_string_cut_by_line_breaks_says_where_the_first_break_is(self):
        protected = self.protect(SECRET + b"\n").strip()
        cases = [
            # the text, the characters before the break, the line it ends
            (protected[:64] + b"\n" + protected[64:] + b"\n", 64, 1),
            (protected[:64] + b"\r\n" + protected[64:] + b"\r\n", 64, 1),
            (b"\n\n  " + protected[:76] + b"\n" + protected[76:152] + b"\n" + protected[152:],
             76, 3),
            (protected[:1] + b"\n" + protected[1:], 1, 1),
            (b"\r\r" + protected[:64] + b"\r" + protected[64:] + b"\r", 64, 3),
            (protected[:-1] + b"\n" + protected[-1:] + b"\n", len(protected) - 1, 1),
        ]
        folder = tempfile.mkdtemp(prefix="velmor-in-")
        self.addCleanup(shutil.rmtree, folder, True)
        path = os.path.join(folder, "cut.txt")
        for text, before, line in cases:
            with open(path, "wb") as f:
                f.write(text)
            plural = "character" if before == 1 else "characters"
            error = (f"velmor-protect: the protected string is cut by a line break after its "
                     f"first {before} {plural}, at the end of line {line}; join its lines into "
                     "one line\n")
            for args, data in (([path], b""), ([], text)):
                with self.subTest(before=before, line=line, file=bool(args)):
                    result = self.run_cli("unprotect", *args, input=data)
                    self.assertEqual((result.returncode, result.stdout, result.stderr.decode()),
                                     (1, b"", error))
            # Joined again, it opens.
            joined = self.run_cli("unprotect", "--reveal", input=b"".join(text.split()))
            self.assertEqual((joined.returncode, joined.stdout), (0, SECRET + b"\n"))


class KeyStoreModes(CliTestCase):
    def test_a_store_open_to_others_names_the_chmod_that_fixes_it(self):
        # A path a shell would split, expand and end early.
        self.home = os.path.join(self.home, "it's a $HOME `dir`")
        os.mkdir(self.home)
        protected = self.protect(SECRET + b"\n")
        store = os.path.join(self.home, "velmor", "protect")
        key = next(os.path.join(store, n) for n in os.listdir(store) if n != "preferred")
        preferred = os.path.join(store, "preferred")
        cases = [
            ("a key file readable by others", "unprotect", key, 0o644, 0o600),
            ("a key file writable by the group", "unprotect", key, 0o620, 0o600),
            ("the preferred key's file", "protect", preferred, 0o604, 0o600),
            ("the store open to the group", "unprotect", store, 0o750, 0o700),
            ("the store open to others", "protect", store, 0o701, 0o700),
        ]
        for name, command, path, bad, good in cases:
            with self.subTest(name):
                os.chmod(path, bad)
                data = protected if command == "unprotect" else SECRET + b"\n"
                result = self.run_cli(command, input=data)
                self.assertEqual((result.returncode, result.stdout), (1, b""), result.stderr)
                message = result.stderr.decode()
                self.assertIn(f"{path} is open to group or others (mode {bad:04o})", message)
                fix = re.search(r" \(fix: (chmod [0-7]+ .*)\)\n\Z", message)
                self.assertIsNotNone(fix, message)
                # The command, as a user would paste it, fixes it.
                subprocess.run(["sh", "-c", fix.group(1)], check=True, timeout=30)
                self.assertEqual(os.stat(path).st_mode & 0o777, good)
                again = self.run_cli(command, input=data)
                self.assertEqual(again.returncode, 0, again.stderr)


    def test_a_name_with_control_characters_stays_on_one_line_and_its_fix_still_works(self):
        # A folder's name that would start a line of its own, colour the
        # terminal or look like a directive; the message must stay one line
        # with no control in it, and its fix, pasted into bash, must mend
        # that very folder.
        top = self.home
        for what, name, shown in CONTROL_NAMES:
            with self.subTest(what):
                self.home = os.path.join(top, name)
                os.mkdir(self.home)
                self.protect(SECRET + b"\n")
                store = os.path.join(self.home, "velmor", "protect")
                os.chmod(store, 0o750)
                result = self.run_cli("protect", input=SECRET + b"\n")
                self.assertEqual(result.returncode, 1, result.stderr)
                message = result.stderr.decode()
                self.assertTrue(message.endswith("\n"), message)
                self.assertEqual([c for c in message[:-1] if ord(c) < 0x20 or ord(c) == 0x7f],
                                 [], message)
                self.assertIn(os.path.join(top, shown, "velmor", "protect"), message)
                fix = re.search(r" \(fix: (chmod [0-7]+ .*)\)\n\Z", message)
                self.assertIsNotNone(fix, message)
                subprocess.run(["bash", "-c", fix.group(1)], check=True, timeout=30)
                self.assertEqual(os.stat(store).st_mode & 0o777, 0o700)


    def test_a_home_written_with_slashes_at_its_end_gives_paths_without_doubled_slashes(self):
        base = self.home
        cases = [("HOME", "h1/", ".local/share/velmor/protect"),
                 ("HOME", "h2//", ".local/share/velmor/protect"),
                 ("XDG_DATA_HOME", "d1/", "velmor/protect")]
        for variable, name, below in cases:
            with self.subTest(f"{variable}={name}"):
                place = os.path.join(base, name)
                os.makedirs(place)
                env = self.env()
                env.pop("XDG_DATA_HOME")
                env[variable] = place
                first = subprocess.run([PROTECT, "protect"], input=SECRET + b"\n", env=env,
                                       capture_output=True, timeout=60)
                self.assertEqual(first.returncode, 0, first.stderr)
                store = os.path.join(base, name.rstrip("/"), below)
                os.chmod(store, 0o750)
                result = subprocess.run([PROTECT, "protect"], input=SECRET + b"\n", env=env,
                                        capture_output=True, timeout=60)
                self.assertEqual(result.returncode, 1, result.stderr)
                message = result.stderr.decode()
                self.assertIn(f"{store} is open to group or others", message)
                self.assertNotIn("//", message)


def take_terminal(fd=0):
    # In the child, after setsid: the pseudo-terminal becomes its controlling one.
    fcntl.ioctl(fd, termios.TIOCSCTTY, 0)


class Terminal:
    """A pseudo-terminal with a program on it as its session's leader: its
    controlling terminal unless `controlling` is false, and its standard input
    unless `stdin` is given (a descriptor, or a callable that makes one from
    the terminal's own descriptor)."""

    def __init__(self, command, env, stdout=subprocess.PIPE, stdin=None, controlling=True):
        self.master, self.slave = os.openpty()
        os.set_blocking(self.master, False)
        self.settings = termios.tcgetattr(self.slave)
        self.output = b""
        source = stdin(self.slave) if callable(stdin) else stdin
        try:
            self.process = subprocess.Popen(
                command, stdin=self.slave if source is None else source,
                stdout=stdout if stdout is not None else self.slave, stderr=self.slave, env=env,
                start_new_session=True,
                preexec_fn=(lambda: take_terminal(self.slave)) if controlling else None)
        finally:
            if callable(stdin):
                os.close(source)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        if self.process.stdout:
            self.process.stdout.close()
        os.close(self.master)
        os.close(self.slave)

    def drain(self, wait=0.0):
        ready, _, _ = select.select([self.master], [], [], wait)
        if ready:
            try:
                self.output += os.read(self.master, 65536)
            except (BlockingIOError, OSError):
                pass

    def wait_for(self, marker, count=1, timeout=20):
        deadline = time.monotonic() + timeout
        while self.output.count(marker) < count:
            if time.monotonic() > deadline:
                raise AssertionError(f"no {marker!r} (x{count}) on the terminal: {self.output!r}")
            self.drain(0.05)

    def type(self, data, timeout=60):
        deadline = time.monotonic() + timeout
        while data:
            if time.monotonic() > deadline:
                raise AssertionError(f"the terminal took no more input; {len(data)} bytes left")
            _, writable, _ = select.select([], [self.master], [], 0.05)
            if writable:
                try:
                    data = data[os.write(self.master, data[:4096]):]
                except BlockingIOError:
                    pass
            self.drain()

    def modes(self):
        return termios.tcgetattr(self.slave)

    def echo(self):
        return bool(self.modes()[3] & termios.ECHO)

    def pending_input(self):
        count = fcntl.ioctl(self.slave, termios.FIONREAD, struct.pack("i", 0))
        return struct.unpack("i", count)[0]


class PasswordPrompt(CliTestCase):
    def terminal(self, command, locale="C.UTF-8", **kwargs):
        terminal = Terminal(command, self.env(locale), **kwargs)
        self.addCleanup(terminal.close)
        return terminal

    def test_a_signal_at_the_prompt_leaves_the_terminal_as_it_was(self):
        cases = [
            ("SIGINT", signal.SIGINT, None),
            ("Ctrl-C typed", signal.SIGINT, b"\x03"),
            ("SIGQUIT", signal.SIGQUIT, None),
            ("Ctrl-\\ typed", signal.SIGQUIT, b"\x1c"),
            ("SIGTERM", signal.SIGTERM, None),
            ("SIGHUP", signal.SIGHUP, None),
            ("SIGALRM", signal.SIGALRM, None),
            ("SIGUSR1", signal.SIGUSR1, None),
        ]
        for name, signo, keys in cases:
            with self.subTest(name):
                terminal = self.terminal([PROTECT, "protect"])
                terminal.wait_for(b"Password: ")
                self.assertFalse(terminal.echo(), "the echo is off at the prompt")
                terminal.type(b"half a pass")
                if keys is None:
                    terminal.process.send_signal(signo)
                else:
                    terminal.type(keys)
                self.assertEqual(terminal.process.wait(timeout=20), -signo)
                self.assertEqual(terminal.modes(), terminal.settings)
                self.assertEqual(terminal.process.stdout.read(), b"")

    def test_an_echo_that_cannot_be_turned_back_on_fails_the_command_and_says_so(self):
        # The settings go back with the second TCSETSF: the first turned the
        # echo off at the prompt.
        with tempfile.NamedTemporaryFile() as trace:
            terminal = self.terminal(["strace", "-f", "-qq", "-o", trace.name, "-e",
                                      "trace=ioctl", PROTECT, "protect"])
            terminal.wait_for(b"Password: ")
            terminal.type(SECRET + b"\r")
            terminal.wait_for(b"Password again: ")
            terminal.type(SECRET + b"\r")
            self.assertEqual(terminal.process.wait(timeout=20), 0)
            with open(trace.name) as f:
                calls = [line for line in f if " ioctl(" in line]
        sets = [n for n, line in enumerate(calls, 1) if "TCSETSF" in line]
        self.assertGreaterEqual(len(sets), 2, "the echo turned off and back on")
        terminal = self.terminal(["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=ioctl",
                                  "-e", f"inject=ioctl:error=EIO:when={sets[1]}", PROTECT,
                                  "protect"])
        terminal.wait_for(b"Password: ")
        terminal.type(SECRET + b"\r")
        self.assertEqual(terminal.process.wait(timeout=20), 1)
        self.assertEqual(terminal.process.stdout.read(), b"")
        terminal.wait_for(b"velmor-protect: cannot turn the terminal's echo back on: "
                          b"Input/output error (the command 'stty sane' turns it on)\r\n",
                          timeout=5)
        self.assertNotIn(b"Password again: ", terminal.output)

    def test_every_signal_that_ends_the_program_leaves_the_terminal_as_it_was(self):
        # Every signal whose default action ends a program, as signal(7)
        # lists them ("Term" and "Core"), the real-time ones included.
        # SIGKILL and SIGSTOP cannot be caught, and SIGPIPE is ignored. One
        # program for each signal and prompt, all started at once.
        names = ["SIGHUP", "SIGINT", "SIGQUIT", "SIGILL", "SIGTRAP", "SIGABRT", "SIGBUS",
                 "SIGFPE", "SIGUSR1", "SIGSEGV", "SIGUSR2", "SIGALRM", "SIGTERM", "SIGSTKFLT",
                 "SIGXCPU", "SIGXFSZ", "SIGVTALRM", "SIGPROF", "SIGIO", "SIGPWR", "SIGSYS"]
        signals = [getattr(signal, name) for name in names if hasattr(signal, name)]
        signals += range(signal.SIGRTMIN, signal.SIGRTMAX + 1)
        prompts = [(["protect"], b"Password: ", True),
                   (["unprotect"], b"Protected string: ", False)]
        def name(signo):
            return next((s.name for s in signal.Signals if s == signo),
                        f"SIGRTMIN+{signo - signal.SIGRTMIN}")

        for command, text, hidden in prompts:
            running = []
            try:
                for signo in signals:
                    running.append((signo, Terminal([PROTECT, *command], self.env())))
                for signo, terminal in running:
                    terminal.wait_for(text)
                    self.assertEqual(terminal.echo(), not hidden, command)
                    terminal.type(b"half a line")
                    terminal.process.send_signal(signo)
                for signo, terminal in running:
                    with self.subTest(command[0], signal=name(signo)):
                        self.assertEqual(terminal.process.wait(timeout=20), -signo)
                        self.assertEqual(terminal.modes(), terminal.settings)
                        self.assertEqual(terminal.process.stdout.read(), b"")
            finally:
                for _, terminal in running:
                    terminal.close()

    def test_a_stop_at_the_prompt_gives_the_terminal_back_until_the_program_continues(self):
        # Under an interactive dash, which leaves the terminal as a stopped
        # program left it.
        shell = shutil.which("dash")
        if shell is None:
            self.skipTest("dash is not installed")
        env = dict(self.env(), PS1="velmor$ ", ENV="")
        terminal = Terminal([shell, "-i"], env, stdout=None)
        self.addCleanup(terminal.close)
        terminal.wait_for(b"velmor$ ")
        out = os.path.join(self.home, "protected.txt")
        terminal.type(f'"{PROTECT}" protect > "{out}"\n'.encode())
        terminal.wait_for(b"Password: ")
        self.assertFalse(terminal.echo(), "the echo is off at the prompt")
        terminal.type(b"\x1a")
        terminal.wait_for(b"velmor$ ", count=2)
        self.assertEqual(terminal.modes(), terminal.settings, "the stopped program's terminal")
        terminal.type(b"fg\n")
        terminal.wait_for(b"Password: ", count=2)
        self.assertFalse(terminal.echo(), "the echo is off again once the program continues")
        terminal.type(SECRET + b"\r")
        terminal.wait_for(b"Password again: ")
        terminal.type(SECRET + b"\r")
        terminal.wait_for(b"velmor$ ", count=3)
        terminal.type(b'echo "status=$?"\n')
        terminal.wait_for(b"status=0")
        self.assertNotIn(SECRET, terminal.output)
        terminal.type(b"exit\n")
        terminal.process.wait(timeout=20)
        with open(out, "rb") as f:
            self.assertEqual(self.reveal(f.read()).stdout, SECRET + b"\n")

    def test_what_is_typed_at_the_prompt(self):
        ru = "Жук".encode("cp1251")
        cases = [
            # name, locale, keys typed, password (as revealed in the locale) or error
            ("a paste longer than the terminal's line", "C.UTF-8", b"x" * 5000 + b"\r",
             b"x" * 5000, None),
            ("a line of more than 64 KiB", "C.UTF-8", b"y" * 70000 + b"\r", None,
             "longer than 65536 bytes"),
            ("a UTF-8 character erased", "C.UTF-8", SECRET + "ж".encode() + b"\x7fz\r",
             SECRET + b"z", None),
            ("a GB18030 character erased", "zh_CN.GB18030",
             SECRET + "密".encode("gb18030") + b"\x7fz\r", SECRET + b"z", None),
            ("a Shift-JIS character erased", "ja_JP.SJIS",
             SECRET + "パ".encode("shift_jis") + b"\x7fz\r", SECRET + b"z", None),
            ("CP1251 typed", "ru_RU.CP1251", ru + b"\r", ru, None),
            ("a word erased", "C.UTF-8", SECRET + b" two words\x17\r", SECRET + b" two ", None),
            ("the line erased", "C.UTF-8", b"wrong\x15" + SECRET + b"\r", SECRET, None),
            ("a control character taken literally", "C.UTF-8", b"Se\x16\x15cret\r",
             b"Se\x15cret", None),
            ("end of file in the middle of a line", "C.UTF-8", b"Sec\x04ret\r", b"Secret", None),
            ("end of file on an empty line", "C.UTF-8", b"\x04", None, "the password is empty"),
            ("an empty line", "C.UTF-8", b"\r", None, "the password is empty"),
            ("a NUL typed", "C.UTF-8", b"Sec\x00ret\r", None, "NUL byte (byte 4)"),
            ("invalid UTF-8 typed", "C.UTF-8", b"Sec\xffret\r", None,
             "byte 4 does not start a valid character"),
        ]
        for name, locale, keys, expected, error in cases:
            with self.subTest(name):
                terminal = self.terminal([PROTECT, "protect"], locale)
                terminal.wait_for(prompt(locale))
                terminal.type(keys)
                if error is None:
                    # The same keys again at the second prompt.
                    terminal.wait_for(prompt(locale, again=True))
                    terminal.type(keys)
                protected, _ = terminal.process.communicate(timeout=60)
                self.assertEqual(terminal.modes(), terminal.settings)
                # None of the line is left for whatever reads the terminal next.
                self.assertEqual(terminal.pending_input(), 0)
                if error is not None:
                    self.assertEqual((terminal.process.returncode, protected), (1, b""))
                    terminal.wait_for(error.encode(), timeout=5)
                    self.assertNotIn(b"Secret", terminal.output)
                    continue
                terminal.drain(0.1)
                self.assertNotIn(SECRET, terminal.output)
                self.assertEqual(terminal.process.returncode, 0, terminal.output)
                revealed = self.reveal(protected, locale)
                self.assertEqual((revealed.returncode, revealed.stdout), (0, expected + b"\n"),
                                 revealed.stderr)


class TerminalPrompts(CliTestCase):
    terminal = PasswordPrompt.terminal

    def output_folder(self):
        folder = tempfile.mkdtemp(prefix="velmor-out-")
        self.addCleanup(shutil.rmtree, folder, True)
        target = os.path.join(folder, "string.txt")
        with open(target, "wb") as f:
            f.write(OLD)
        os.chmod(target, 0o640)
        return folder, target

    def test_the_password_is_asked_twice_and_a_difference_protects_nothing(self):
        cases = [
            ("another password", b"Velmor-Other-77\r", "the passwords differ"),
            ("one character short", SECRET[:-1] + b"\r", "the passwords differ"),
            ("one character more", SECRET + b"x\r", "the passwords differ"),
            ("an empty line", b"\r", "the passwords differ"),
            ("end of input", b"\x04", "the passwords differ"),
            ("the same", SECRET + b"\r", None),
        ]
        for name, second, error in cases:
            for to_file in (False, True):
                with self.subTest(name, to_file=to_file):
                    folder, target = self.output_folder()
                    before = snapshot(folder)
                    args = ["-o", target] if to_file else []
                    terminal = self.terminal([PROTECT, "protect", *args])
                    terminal.wait_for(b"Password: ")
                    terminal.type(SECRET + b"\r")
                    terminal.wait_for(b"Password again: ")
                    self.assertFalse(terminal.echo(), "the echo is off at the second prompt")
                    terminal.type(second)
                    protected, _ = terminal.process.communicate(timeout=60)
                    terminal.drain(0.1)
                    self.assertEqual(terminal.modes(), terminal.settings)
                    self.assertNotIn(SECRET, terminal.output)
                    if error is not None:
                        self.assertEqual((terminal.process.returncode, protected), (1, b""))
                        terminal.wait_for(f"velmor-protect: {error}".encode(), timeout=5)
                        self.assertEqual(snapshot(folder), before, "the file as it was")
                        continue
                    self.assertEqual(terminal.process.returncode, 0, terminal.output)
                    if to_file:
                        self.assertEqual(protected, b"")
                        self.assertEqual(os.listdir(folder), ["string.txt"])
                        self.assertEqual(os.stat(target).st_mode & 0o777, 0o640)
                        with open(target, "rb") as f:
                            protected = f.read()
                    self.assertEqual(self.reveal(protected).stdout, SECRET + b"\n")

    def test_a_signal_at_either_prompt_leaves_the_file_as_it_was_and_nothing_behind(self):
        for signo in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            for second in (False, True):
                with self.subTest(signal=signo.name, second_prompt=second):
                    folder, target = self.output_folder()
                    before = snapshot(folder)
                    terminal = self.terminal([PROTECT, "protect", "-o", target])
                    terminal.wait_for(b"Password: ")
                    if second:
                        terminal.type(SECRET + b"\r")
                        terminal.wait_for(b"Password again: ")
                    terminal.type(b"half a pass")
                    terminal.process.send_signal(signo)
                    self.assertEqual(terminal.process.wait(timeout=20), -signo)
                    self.assertEqual(terminal.modes(), terminal.settings)
                    self.assertEqual(snapshot(folder), before)

    def test_unprotect_at_a_terminal_reads_one_line_ended_by_enter(self):
        protected = self.protect(SECRET + b"\n").rstrip(b"\n")
        cases = [
            # arguments, keys, status, standard output, error
            ([], protected + b"\r", 0, OPENS, None),
            (["-"], protected + b"\r", 0, OPENS, None),
            (["-q"], protected + b"\r", 0, b"", None),
            (["--reveal"], protected + b"\r", 0, SECRET + b"\n", None),
            (["-q", "--reveal"], b"  " + protected + b"  \r", 0, SECRET + b"\n", None),
            ([], b"\r", 1, b"", "velmor-protect: no protected string was typed"),
            ([], b"\x04", 1, b"", "velmor-protect: no protected string was typed"),
            (["-q"], protected[:-2] + b"\r", 1, b"", "velmor-protect: "),
        ]
        for args, keys, code, out, error in cases:
            with self.subTest(args=args, keys=keys[:12]):
                terminal = self.terminal([PROTECT, "unprotect", *args])
                terminal.wait_for(b"Protected string: ")
                terminal.type(keys)
                # Enter ends it: no second end of input is needed.
                stdout, _ = terminal.process.communicate(timeout=10)
                self.assertEqual((terminal.process.returncode, stdout), (code, out), terminal.output)
                self.assertEqual(terminal.pending_input(), 0)
                if error is not None:
                    terminal.wait_for(error.encode(), timeout=5)


class ControllingTerminal(CliTestCase):
    """The prompts talk to the controlling terminal, whatever standard error
    is; without one, to the terminal on standard input; with neither, the
    command says so."""
    terminal = PasswordPrompt.terminal

    NO_TERMINAL = ("velmor-protect: there is no terminal to ask at: no controlling terminal "
                   "(/dev/tty: No such device or address), and standard input is neither a "
                   "terminal, a pipe nor a file\n")

    def start(self, args, redirect, stdin, controlling):
        command = ["sh", "-c", f'exec "$0" "$@" {redirect}', PROTECT, *args]
        return self.terminal(command, stdin=stdin, controlling=controlling)

    # name, shell redirection, standard input (None: the terminal), the
    # terminal a controlling one
    ASKED = [
        ("standard error to /dev/null", "2>/dev/null", None, True),
        ("standard error closed", "2>&-", None, True),
        ("standard input /dev/null", "</dev/null 2>&-", None, True),
        ("standard input closed", "<&- 2>/dev/null", None, True),
        ("standard input open for writing", "0>/dev/null 2>&-", None, True),
        ("no controlling terminal, standard input the terminal", "2>/dev/null", None, False),
        ("no controlling terminal, standard input the terminal read-only", "",
         lambda slave: os.open(os.ttyname(slave), os.O_RDONLY | os.O_NOCTTY), False),
    ]

    def test_the_prompts_reach_the_terminal_whatever_standard_error_is(self):
        protected = self.protect(SECRET + b"\n").rstrip(b"\n")
        commands = [
            # arguments, prompts in turn, echo at the prompt, keys, standard output
            (["protect"], [b"Password: ", b"Password again: "], False, SECRET + b"\r", None),
            (["unprotect"], [b"Protected string: "], True, protected + b"\r", OPENS),
        ]
        for name, redirect, stdin, controlling in self.ASKED:
            for args, prompts, echo, keys, out in commands:
                with self.subTest(name, command=args[0]):
                    terminal = self.start(args, redirect, stdin, controlling)
                    for text in prompts:
                        terminal.wait_for(text)
                        self.assertEqual(terminal.echo(), echo, text)
                        terminal.type(keys)
                    stdout, _ = terminal.process.communicate(timeout=60)
                    terminal.drain(0.1)
                    self.assertEqual(terminal.process.returncode, 0, terminal.output)
                    self.assertEqual(terminal.modes(), terminal.settings)
                    if out is None:
                        self.assertNotIn(SECRET, terminal.output)
                        self.assertEqual(self.reveal(stdout).stdout, SECRET + b"\n")
                    else:
                        self.assertEqual(stdout, out)

    def test_a_signal_at_the_prompt_restores_the_terminal_whatever_standard_error_is(self):
        for name, redirect, stdin, controlling in self.ASKED:
            with self.subTest(name):
                terminal = self.start(["protect"], redirect, stdin, controlling)
                terminal.wait_for(b"Password: ")
                self.assertFalse(terminal.echo())
                terminal.type(b"half a pass")
                terminal.process.send_signal(signal.SIGTERM)
                self.assertEqual(terminal.process.wait(timeout=20), -signal.SIGTERM)
                self.assertEqual(terminal.modes(), terminal.settings)
                # The prompt's line is ended where the prompt was.
                terminal.wait_for(b"Password: \r\n", timeout=5)

    def test_input_on_a_pipe_or_file_asks_nothing_at_the_terminal(self):
        protected = self.protect(SECRET + b"\n")
        source = os.path.join(self.home, "input")
        for args, data, out in ((["protect"], SECRET + b"\n", None),
                                (["unprotect"], protected, OPENS)):
            with open(source, "wb") as f:
                f.write(data)
            for kind in ("pipe", "file"):
                with self.subTest(args[0], input=kind):
                    redirect = f'<"{source}" 2>/dev/null' if kind == "file" else "2>/dev/null"
                    stdin = subprocess.PIPE if kind == "pipe" else None
                    terminal = self.start(args, redirect, stdin, True)
                    stdout, _ = terminal.process.communicate(
                        data if kind == "pipe" else None, timeout=60)
                    terminal.drain(0.2)
                    self.assertEqual((terminal.process.returncode, terminal.output), (0, b""))
                    if out is None:
                        self.assertEqual(self.reveal(stdout).stdout, SECRET + b"\n")
                    else:
                        self.assertEqual(stdout, out)

    def test_without_a_terminal_the_command_says_what_is_missing(self):
        for command in (["protect"], ["unprotect"], ["unprotect", "-"]):
            for source in ("</dev/null", "<&-", "0>/dev/null", "</dev/zero"):
                with self.subTest(command=command, source=source):
                    # A session of its own: no controlling terminal.
                    result = self.run_cli(*command, input=None, redirect=source,
                                          start_new_session=True)
                    self.assertEqual((result.returncode, result.stdout, result.stderr.decode()),
                                     (1, b"", self.NO_TERMINAL))


ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
COMPLETION = os.path.join(ROOT, "packaging", "velmor-protect.bash")


class Completion(unittest.TestCase):
    """The bash completion as bash itself loads and calls it."""

    def setUp(self):
        if shutil.which("bash") is None:
            self.skipTest("bash is not installed")
        self.folder = tempfile.mkdtemp(prefix="velmor-completion-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        os.mkdir(os.path.join(self.folder, "sub"))
        os.mkdir(os.path.join(self.folder, "globs"))
        for name in ("string.txt", "other file.txt", ".hidden", "sub/in.txt", "globs/[ab].txt",
                     "globs/a.txt", "globs/b.txt", "globs/x*", "globs/xenon"):
            open(os.path.join(self.folder, name), "w").close()

    def complete(self, words):
        """What completing the last of `words` offers."""
        script = (
            'source "$1" || exit 1; shift; '
            'registered=$(complete -p velmor-protect) || exit 1; '
            'function=$(printf "%s" "$registered" | sed -n "s/.*-F \\([^ ]*\\).*/\\1/p"); '
            'COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}; '
            '"$function" velmor-protect "${COMP_WORDS[COMP_CWORD]}" '
            '"${COMP_WORDS[COMP_CWORD - 1]}"; '
            'printf "%s\\n" "${COMPREPLY[@]}"')
        result = subprocess.run(["bash", "--norc", "--noprofile", "-c", script, "bash", COMPLETION,
                                 "velmor-protect", *words], capture_output=True, cwd=self.folder,
                                timeout=30)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        return sorted(line for line in result.stdout.decode().split("\n") if line)

    def test_what_each_word_completes_to(self):
        files = ["globs", "other file.txt", "string.txt", "sub"]
        cases = [
            ([""], ["--help", "--version", "protect", "store", "unprotect"]),
            (["st"], ["store"]),
            (["store", ""], ["--bind-to-login", "--help", "--start-over", "--unbind-from-login"]),
            (["store", "--s"], ["--start-over"]),
            (["store", "--start-over", ""], []),
            (["store", "--b"], ["--bind-to-login"]),
            (["store", "--bind-to-login", ""], []),
            (["un"], ["unprotect"]),
            (["-"], ["--help", "--version"]),
            (["protect", ""], ["--accept-changed-characters", "--help", "--output", "-o"]),
            (["protect", "--o"], ["--output"]),
            (["protect", "--acc"], ["--accept-changed-characters"]),
            (["protect", "-o", ""], [".hidden"] + files),
            (["protect", "-o", "st"], ["string.txt"]),
            (["protect", "--output", "o"], ["other file.txt"]),
            (["protect", "--output", "=", "su"], ["sub"]),
            # "--output=" as readline splits it, nothing typed after the "=".
            (["protect", "--output", "="], [".hidden"] + files),
            (["protect", "--output="], ["--output=.hidden"] + [f"--output={f}" for f in files]),
            (["protect", "--output=st"], ["--output=string.txt"]),
            (["protect", "-o", "sub/"], ["sub/in.txt"]),
            (["protect", "-o", "string.txt", "-"],
             ["--accept-changed-characters", "--help", "--output", "-o"]),
            (["protect", "--", ""], []),
            (["unprotect", ""], [".hidden"] + files),
            (["unprotect", "s"], ["string.txt", "sub"]),
            (["unprotect", "-"], ["--help", "--quiet", "--reveal", "-q"]),
            (["unprotect", "--q"], ["--quiet"]),
            (["unprotect", "--reveal", "-q", "o"], ["other file.txt"]),
            (["unprotect", "string.txt", ""], []),
            (["unprotect", "string.txt", "--r"], ["--reveal"]),
            (["unprotect", "--", "s"], ["string.txt", "sub"]),
            (["unprotect", "--", "-"], []),
            (["bogus", ""], []),
            # A file name is never taken as a pattern.
            (["unprotect", "globs/[ab]"], ["globs/[ab].txt"]),
            (["unprotect", "globs/x*"], ["globs/x*"]),
            (["protect", "-o", "globs/x"], ["globs/x*", "globs/xenon"]),
            (["protect", "--output=globs/x"], ["--output=globs/x*", "--output=globs/xenon"]),
        ]
        for words, expected in cases:
            with self.subTest(words=words):
                self.assertEqual(self.complete(words), expected)


class ManualPages(unittest.TestCase):
    PAGES = ("velmor-protect.1", "velmor-password-encrypt.1")

    def render(self, page, *options):
        path = os.path.join(ROOT, "packaging", page)
        env = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80", MAN_KEEP_FORMATTING="")
        return subprocess.run(["man", *options, "-l", path], capture_output=True, env=env,
                              timeout=60)

    def test_both_pages_render_without_a_warning(self):
        for page in self.PAGES:
            with self.subTest(page):
                path = os.path.join(ROOT, "packaging", page)
                groff = subprocess.run(["groff", "-ww", "-z", "-man", path], capture_output=True,
                                       timeout=60)
                self.assertEqual((groff.returncode, groff.stderr.decode()), (0, ""))
                man = self.render(page, "--warnings=w")
                self.assertEqual((man.returncode, man.stderr.decode()), (0, ""))
                self.assertIn(b"SEE ALSO", man.stdout)

    def test_the_command_lines_page_names_every_option_and_keeps_passwords_off_command_lines(self):
        text = self.render("velmor-protect.1").stdout.decode()
        text = re.sub(r"\u2010\n\s*", "", text)  # words the page broke at a line end
        sections = re.findall(r"^([A-Z][A-Z ]+)$", text, re.M)
        for section in ("SYNOPSIS", "OPTIONS", "THE CODE PAGE", "ENVIRONMENT", "FILES",
                        "EXIT STATUS", "EXAMPLES"):
            self.assertIn(section, sections)
        synopsis = text.split("SYNOPSIS", 1)[1].split("DESCRIPTION", 1)[0]
        # Every option the program's own help names is in the synopsis.
        for command in ("protect", "unprotect"):
            help_text = subprocess.run([PROTECT, command, "--help"], capture_output=True,
                                       timeout=30).stdout.decode()
            self.assertTrue(help_text, "the program's help")
            for option in set(re.findall(r"(?<![\w-])(--?[a-z][a-z-]*)", help_text)) - {"-h", "--help"}:
                with self.subTest(command=command, option=option):
                    self.assertRegex(synopsis, rf"(?<![\w-]){re.escape(option)}(?![\w-])")
        for name in ("LC_ALL", "LC_CTYPE", "LANG", "XDG_DATA_HOME", "HOME", "preferred", "0600",
                     "0700", "chmod 600", "--accept-changed-characters"):
            self.assertIn(name, text)
        examples = text.split("EXAMPLES", 1)[1].split("SEE ALSO", 1)[0]
        self.assertIn("velmor-protect protect -o string.txt", examples)
        # Nothing puts a password into a command: no echo or printf into
        # velmor-protect, no here-string.
        self.assertNotRegex(text, r"(echo|printf)[^\n|]*\|\s*velmor-protect")
        self.assertNotIn("<<<", text)


class WindowAgreement(CliTestCase):
    def test_the_command_line_protects_what_the_window_protects_in_every_locale(self):
        for locale, _, charmap, text in LOCALES:
            with self.subTest(locale):
                data = encode(text, charmap)
                self.assertIsNotNone(data, f"the text has no form in {charmap}")
                # Characters the code page cannot hold are part of what is
                # compared: both sides must make them the same '?'.
                protected = self.protect(data + b"\n", locale, "--accept-changed-characters")
                probe = subprocess.run([PROBE, code_points(text)], input=protected,
                                       capture_output=True, env=self.env(locale), timeout=60)
                self.assertEqual(probe.returncode, 0, probe.stderr)
                from_cli, from_window, shown = probe.stdout.decode().split("\n")[:3]
                self.assertEqual(from_cli, from_window,
                                 "the command line's bytes, then the window's")
                self.assertNotEqual(from_window, "", "the window protected something")

                # --reveal writes what the window's bytes show, in the locale's
                # character set, or refuses when it has no form for it.
                shown_text = "".join(chr(int(p, 16)) for p in shown.split(",") if p)
                expected = encode(shown_text, charmap)
                revealed = self.reveal(protected, locale)
                if expected is None:
                    self.assertEqual((revealed.returncode, revealed.stdout), (1, b""))
                    self.assertIn(b"has no form in the character set", revealed.stderr)
                else:
                    self.assertEqual((revealed.returncode, revealed.stdout), (0, expected + b"\n"),
                                     revealed.stderr)


if __name__ == "__main__":
    unittest.main()
