"""The desktop entry, the AppStream metadata and the manual pages in the
catalogs' languages, as the build wrote them: the menu finds the program by a
word of the user's language, every text of the entry and the metadata has each
language's version, and the translated manual pages are complete and render
through groff and man without a warning, like the English ones.

VELMOR_BUILD names the build folder; VELMOR_DESKTOP_SEARCH the helper that
searches the applications as GNOME's menu does.
"""
import gzip
import os
import re
import shutil
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ET

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.environ.get("VELMOR_BUILD", os.path.join(SOURCE, "build"))
SEARCH = os.environ.get("VELMOR_DESKTOP_SEARCH", os.path.join(BUILD, "tests", "desktop_search"))
APP_ID = "example.velmor.PasswordEncrypt"
LANGUAGES = ("de", "ru")
PAGES = ("velmor-protect.1", "velmor-password-encrypt.1")
XML_LANG = "{http://www.w3.org/XML/1998/namespace}lang"


def desktop_keys(path):
    """The [Desktop Entry] group's keys, localized ones as "Name[de]"."""
    keys = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            match = re.match(r"([A-Za-z0-9-]+(?:\[[^]]+\])?)=(.*)$", line.rstrip("\n"))
            if match:
                keys[match.group(1)] = match.group(2)
    return keys


class DesktopEntry(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.path = os.path.join(BUILD, "packaging", APP_ID + ".desktop")
        cls.data = tempfile.mkdtemp()
        os.mkdir(os.path.join(cls.data, "applications"))
        shutil.copy(cls.path, os.path.join(cls.data, "applications"))
        cls.home = tempfile.mkdtemp()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.data, ignore_errors=True)
        shutil.rmtree(cls.home, ignore_errors=True)

    def search(self, words, locale):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.home,
               "XDG_DATA_HOME": self.home, "XDG_DATA_DIRS": self.data, "LC_ALL": locale}
        found = subprocess.run([SEARCH, words], capture_output=True, text=True, env=env, timeout=60)
        self.assertEqual(found.returncode, 0, found.stderr)
        return found.stdout.split()

    def test_every_text_of_the_entry_has_each_languages_version(self):
        keys = desktop_keys(self.path)
        for lang in LANGUAGES:
            for key in ("Name", "GenericName", "Comment", "Keywords"):
                with self.subTest(lang=lang, key=key):
                    self.assertTrue(keys.get(f"{key}[{lang}]"), f"no {key}[{lang}]")
            with self.subTest(lang=lang):
                # The name is the product's; what describes it is the language's own.
                self.assertNotEqual(keys[f"Comment[{lang}]"], keys["Comment"])
                self.assertTrue(keys[f"Keywords[{lang}]"].endswith(";"))
        checked = subprocess.run(["desktop-file-validate", self.path], capture_output=True,
                                 text=True)
        self.assertEqual((checked.returncode, checked.stdout + checked.stderr), (0, ""))

    def test_the_menu_finds_the_program_by_a_word_of_the_users_language(self):
        cases = [
            ("de_DE.UTF-8", "Passwort", True),
            ("de_DE.UTF-8", "verschlüsseln", True),
            ("de_DE.UTF-8", "Zeichenfolge", True),
            ("ru_RU.UTF-8", "пароль", True),
            ("ru_RU.UTF-8", "защищённую", True),
            ("en_US.UTF-8", "password", True),
            ("C.UTF-8", "protect", True),
            # Each language's words only in that language.
            ("en_US.UTF-8", "Passwort", False),
            ("ru_RU.UTF-8", "Passwort", False),
            ("de_DE.UTF-8", "пароль", False),
            ("de_DE.UTF-8", "Kalender", False),
        ]
        for locale, words, found in cases:
            with self.subTest(locale=locale, words=words):
                ids = self.search(words, locale)
                self.assertEqual(APP_ID + ".desktop" in ids, found, ids)


class Metadata(unittest.TestCase):
    def test_every_text_has_each_languages_version(self):
        path = os.path.join(BUILD, "packaging", APP_ID + ".metainfo.xml")
        component = ET.parse(path).getroot()
        texts = {"name": component.findall("name"), "summary": component.findall("summary"),
                 "caption": component.findall("screenshots/screenshot/caption")}
        english_paragraphs = [p for p in component.findall("description/p") if XML_LANG not in p.attrib]
        self.assertEqual(len(english_paragraphs), 2)
        for lang in LANGUAGES:
            with self.subTest(lang=lang):
                for tag, elements in texts.items():
                    self.assertEqual([e.attrib.get(XML_LANG) for e in elements].count(lang), 1,
                                     f"{tag} in {lang}")
                paragraphs = [p.text for p in component.findall("description/p")
                              if p.attrib.get(XML_LANG) == lang]
                self.assertEqual(len(paragraphs), len(english_paragraphs))
                self.assertTrue(all(paragraphs), paragraphs)
                self.assertFalse({p.text for p in english_paragraphs} & set(paragraphs))
        checked = subprocess.run(["appstreamcli", "validate", "--no-net", "--pedantic", path],
                                 capture_output=True, text=True)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)


class ManualPages(unittest.TestCase):
    # Section headings each translation must have in its own words.
    HEADINGS = {"de": ("BEZEICHNUNG", "ÜBERSICHT", "BESCHREIBUNG", "SIEHE AUCH"),
                "ru": ("ИМЯ", "ОБЗОР", "ОПИСАНИЕ", "СМОТРИТЕ ТАКЖЕ")}

    def page(self, lang, page):
        return os.path.join(BUILD, "packaging", lang, page + ".gz")

    def render(self, path, locale, *options):
        env = dict(os.environ, LC_ALL=locale, MANWIDTH="80", MAN_KEEP_FORMATTING="")
        return subprocess.run(["man", *options, "-l", path], capture_output=True, env=env,
                              timeout=60)

    def test_every_translated_page_renders_without_a_warning(self):
        for lang in LANGUAGES:
            for page in PAGES:
                with self.subTest(lang=lang, page=page):
                    with gzip.open(self.page(lang, page)) as f:
                        source = f.read()
                    # groff reads UTF-8 through preconv (-k) and writes to a
                    # UTF-8 terminal, as man does (PostScript's fonts have no
                    # Cyrillic).
                    groff = subprocess.run(["groff", "-k", "-Tutf8", "-ww", "-z", "-man"], input=source,
                                           capture_output=True, timeout=60)
                    self.assertEqual((groff.returncode, groff.stderr.decode()), (0, ""))
                    man = self.render(self.page(lang, page), "C.UTF-8", "--warnings=w")
                    self.assertEqual((man.returncode, man.stderr.decode()), (0, ""))
                    text = man.stdout.decode()
                    headings = re.findall(r"^(\S.*\S)$", text, re.M)
                    for heading in self.HEADINGS[lang]:
                        self.assertIn(heading, headings)
                    self.assertNotIn("DESCRIPTION", headings)

    def test_every_paragraph_of_the_pages_is_translated(self):
        template = os.path.join(BUILD, "po", "man", "velmor-man.pot")
        with open(template, encoding="utf-8") as f:
            total = len(re.findall(r"^msgid ", f.read(), re.M)) - 1  # less the header
        self.assertGreater(total, 0)
        for lang in LANGUAGES:
            with self.subTest(lang=lang):
                stats = subprocess.run(
                    ["msgfmt", "--check", "--statistics", "--output-file=/dev/null",
                     os.path.join(BUILD, "po", "man", lang + ".po")],
                    capture_output=True, text=True, env=dict(os.environ, LC_ALL="C"))
                self.assertEqual(stats.returncode, 0, stats.stderr)
                self.assertEqual(stats.stderr.strip().splitlines()[-1],
                                 f"{total} translated messages.",
                                 "untranslated or fuzzy paragraphs in " + lang)


if __name__ == "__main__":
    unittest.main()
