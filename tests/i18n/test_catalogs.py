"""The catalogs the build made: every text for people is marked, and every
language translates all of it, checked as msgfmt checks it, with its own
quotation marks."""
import glob
import os
import re
import subprocess
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
PO_DIR = os.environ.get("VELMOR_PO_DIR", os.path.join(ROOT, "build", "po"))
DOMAIN = "velmor-password-encrypt"
LANGUAGES = ("de", "ru")
# The files whose texts people read: the list the template is extracted from.
with open(os.path.join(ROOT, "po", "POTFILES")) as _list:
    SOURCES = tuple(line.strip() for line in _list if line.strip() and not line.startswith("#"))
# Texts that stay as they are in every language: the product's name and the
# program's name before its messages.
NOT_TRANSLATED = {"Velmor Password Encrypt", "velmor-protect: %s\n", "velmor-protect: %s\n%s",
                  "velmor-protect: ",
                  "velmor-protect ",
                  # platform/linux/login_keyring_items.cpp: the keyring item's label (the
                  # program finds its items by it); login_keyring_service.cpp: the D-Bus
                  # method it calls.
                  "Velmor Password Encrypt: wrapping key of the key store ", "Ping"}
# private_file.cpp: the command of a fix, typed as it is; protected_blob.cpp:
# static_assert texts, for developers.
NOT_TRANSLATED |= {"chmod ", "salt size", "nonce size", "tag size", "key size"}
# What each language quotes with.
QUOTES = {"de": "„“", "ru": "«»"}

ESCAPES = {"n": "\n", "r": "\r", "t": "\t", '"': '"', "\\": "\\", "'": "'"}


def unescape(text):
    return re.sub(r"\\(.)", lambda m: ESCAPES.get(m.group(1), m.group(0)), text)


def read_po(path):
    """The entries of a .po file: dicts with msgid, msgid_plural, msgstr (a
    list) and flags; obsolete entries are left out."""
    entries, entry, field = [], None, None
    with open(path, encoding="utf-8") as file:
        lines = file.read().splitlines()
    for line in lines + [""]:
        if not line.strip():
            if entry is not None:
                entries.append(entry)
            entry, field = None, None
            continue
        if line.startswith("#~"):
            continue
        if entry is None:
            entry = {"msgid": "", "msgid_plural": None, "msgstr": [], "flags": set()}
        if line.startswith("#,"):
            entry["flags"].update(f.strip() for f in line[2:].split(","))
            continue
        if line.startswith("#"):
            continue
        match = re.match(r'(msgid|msgid_plural|msgstr(?:\[\d+\])?|msgctxt) "(.*)"$', line)
        if match:
            field = match.group(1)
            value = unescape(match.group(2))
            if field.startswith("msgstr"):
                entry["msgstr"].append(value)
            elif field in ("msgid", "msgid_plural"):
                entry[field] = value
            continue
        match = re.match(r'"(.*)"$', line)
        if match and field:
            value = unescape(match.group(1))
            if field.startswith("msgstr"):
                entry["msgstr"][-1] += value
            elif field in ("msgid", "msgid_plural"):
                entry[field] += value
    return [e for e in entries if e["msgid"] or e["msgstr"]]


def string_literals(path):
    """The program's string literals, adjacent ones joined, comments,
    includes and the compiler's static_assert messages (which only a build
    ever shows) left out."""
    with open(path, encoding="utf-8") as file:
        text = file.read()
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    text = re.sub(r"^\s*#include.*$", "", text, flags=re.M)
    text = re.sub(r"//[^\n]*", "", text)
    text = re.sub(r"\bstatic_assert\s*\([^;]*\);", "", text)
    literals = []
    for group in re.finditer(r'(?:"(?:[^"\\\n]|\\.)*"\s*)+', text):
        pieces = re.findall(r'"((?:[^"\\\n]|\\.)*)"', group.group(0))
        literals.append(unescape("".join(pieces)))
    return literals


def is_prose(text):
    """Words for people, not a name the program uses or a format of digits."""
    return bool(re.search(r"[A-Za-z]{2,}", text)) and (
        bool(re.search(r"[A-Za-z]{2,}[^%]*\s", text)) or bool(re.fullmatch(r"[A-Z][a-z]+", text)))


class CatalogTest(unittest.TestCase):
    def template(self):
        path = os.path.join(PO_DIR, DOMAIN + ".pot")
        self.assertTrue(os.path.exists(path), "no template: build the velmor_catalogs target")
        return [e for e in read_po(path) if e["msgid"]]

    def test_every_text_for_people_in_the_sources_is_marked(self):
        msgids = [e["msgid"] for e in self.template()]
        msgids += [e["msgid_plural"] for e in self.template() if e["msgid_plural"]]
        unmarked = []
        for source in SOURCES:
            for literal in string_literals(os.path.join(ROOT, source)):
                if literal in NOT_TRANSLATED or not is_prose(literal):
                    continue
                if not any(literal in msgid for msgid in msgids):
                    unmarked.append(f"{source}: {literal!r}")
        self.assertEqual(unmarked, [], "texts that are not in the template")

    def test_every_note_to_translators_reaches_the_template(self):
        """xgettext keeps a TRANSLATORS: comment only when it stands right above
        the line of the marked text; one placed above other code is lost
        silently. Each note must be on the entry of the text that follows it
        (the same first line of a note on another entry does not count)."""
        notes = {}  # "file:line" of a marked text -> the notes of its entry
        with open(os.path.join(PO_DIR, DOMAIN + ".pot"), encoding="utf-8") as file:
            for entry in file.read().split("\n\n"):
                said = " ".join(line[3:].strip() for line in entry.splitlines()
                                if line.startswith("#. "))
                for line in entry.splitlines():
                    if line.startswith("#: "):
                        for reference in line[3:].split():
                            notes[reference] = notes.get(reference, "") + " " + said
        marked = re.compile(r"\b(Localized|LocalizedPlural|_|wxTRANSLATE|wxPLURAL)\(")
        lost = []
        for source in SOURCES:
            with open(os.path.join(ROOT, source), encoding="utf-8") as file:
                lines = file.read().splitlines()
            for number, line in enumerate(lines, 1):
                match = re.search(r"//\s*(TRANSLATORS:.*)", line)
                if not match:
                    continue
                note = match.group(1).strip()
                after = next((n for n in range(number, len(lines) + 1)
                              if marked.search(lines[n - 1].split("//")[0])), None)
                where = f"{source}:{after}"
                if after is None or note not in notes.get(where, ""):
                    lost.append(f"{source}:{number}: {note}")
        self.assertEqual(lost, [], "notes that xgettext did not put on the text below them")

    def test_every_language_translates_every_message_and_keeps_its_formats(self):
        total = len(self.template())
        self.assertGreater(total, 0)
        for lang in LANGUAGES:
            with self.subTest(lang=lang):
                path = os.path.join(PO_DIR, lang + ".po")
                result = subprocess.run(
                    ["msgfmt", "--check", "--statistics", "--output-file=/dev/null", path],
                    capture_output=True, text=True, env=dict(os.environ, LC_ALL="C"))
                self.assertEqual(result.returncode, 0, result.stderr)
                statistics = result.stderr.strip().splitlines()[-1]
                self.assertEqual(statistics, f"{total} translated messages.",
                                 "untranslated or fuzzy messages in " + lang)
                for entry in read_po(path):
                    if not entry["msgid"]:
                        continue
                    self.assertNotIn("fuzzy", entry["flags"], entry["msgid"])
                    self.assertTrue(all(entry["msgstr"]), entry["msgid"])

    def test_translations_quote_as_their_language_does(self):
        for lang in LANGUAGES:
            with self.subTest(lang=lang):
                opening, closing = QUOTES[lang]
                for entry in read_po(os.path.join(PO_DIR, lang + ".po")):
                    if not entry["msgid"]:
                        continue
                    for text in entry["msgstr"]:
                        self.assertNotRegex(text, "[\"'‘’“”]" if lang == "ru" else "[\"'‘’”«»]",
                                            "a quotation mark of another language")
                        self.assertEqual(text.count(opening), text.count(closing), text)
                        # A quotation, not the apostrophe of "store's" or "files'".
                        if re.search(r"(?<![A-Za-z])'[^']*'(?![A-Za-z])", entry["msgid"]):
                            self.assertIn(opening, text, "the original quotes: " + entry["msgid"])

    def test_the_built_catalogs_are_where_the_programs_look(self):
        build = os.path.dirname(PO_DIR)
        found = sorted(os.path.relpath(p, build)
                       for p in glob.glob(os.path.join(build, "locale", "*", "LC_MESSAGES", "*.mo")))
        self.assertEqual(found, [f"locale/{lang}/LC_MESSAGES/{DOMAIN}.mo" for lang in sorted(LANGUAGES)])


if __name__ == "__main__":
    unittest.main()
