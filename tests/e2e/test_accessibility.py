"""What screen readers are told about the window, read from the AT-SPI tree."""
import json
import os
import sys
import shutil
import subprocess
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from desktop import APP

SYSTEM_PYTHON = "/usr/bin/python3"


def have_atspi():
    if not (shutil.which("dbus-run-session") and os.path.exists("/usr/libexec/at-spi-bus-launcher")
            and os.path.exists(SYSTEM_PYTHON)):
        return False
    return subprocess.run([SYSTEM_PYTHON, "-c", "import pyatspi"],
                          capture_output=True).returncode == 0


@unittest.skipUnless(have_atspi(), "needs dbus, at-spi2-core and python3-pyatspi")
class AccessibilityTest(unittest.TestCase):
    def read_tree(self, script="atspi_tree.py", **environment):
        home = tempfile.mkdtemp(prefix="velmor-a11y-")
        self.addCleanup(shutil.rmtree, home, True)
        env = dict(os.environ, XDG_DATA_HOME=home, HOME=home,
                   VELMOR_STORE=os.path.join(home, "velmor", "protect"))
        env.pop("NO_AT_BRIDGE", None)
        for name in ("LC_ALL", "LC_MESSAGES", "LANGUAGE"):
            env.pop(name, None)
        env.update(environment)
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), script)
        result = subprocess.run(
            ["dbus-run-session", "--", "sh", "-c",
             '/usr/libexec/at-spi-bus-launcher --launch-immediately & sleep 1; exec "$@"', "sh",
             SYSTEM_PYTHON, script, APP],
            env=env, capture_output=True, text=True, timeout=60)
        return result.stdout.splitlines(), result.stderr

    def test_the_controls_are_announced_by_their_headings_and_the_banner_as_a_link(self):
        # The built program finds the build's catalogs beside it and speaks
        # the language of the user's locale; a language without a catalog
        # falls back to the English source texts.
        cases = [
            ({"LANG": "en_US.UTF-8"},
             ("link|Velmor home page", "password text|Password", "text|Encrypted",
              "push button|Copy Encrypted Password to Clipboard")),
            ({"LANG": "fr_FR.UTF-8"},
             ("link|Velmor home page", "password text|Password", "text|Encrypted")),
            ({"LANG": "de_DE.UTF-8"},
             ("link|Velmor-Startseite", "password text|Passwort", "text|Verschlüsselt",
              "push button|Verschlüsseltes Passwort in die Zwischenablage kopieren")),
            ({"LANG": "C", "LC_MESSAGES": "de_AT.UTF-8"},
             ("link|Velmor-Startseite", "password text|Passwort")),
            ({"LANG": "ru_RU.UTF-8"},
             ("link|Сайт Velmor", "password text|Пароль", "text|Зашифрованная строка",
              "push button|Скопировать зашифрованный пароль в буфер обмена")),
        ]
        for environment, expected in cases:
            with self.subTest(**environment):
                tree, errors = self.read_tree(**environment)
                for line in expected:
                    self.assertIn(line, tree, "\n".join(tree) or errors)

    def test_the_message_line_is_read_whole_and_its_changes_are_announced(self):
        folder = tempfile.mkdtemp(prefix="velmor-a11y-result-")
        self.addCleanup(shutil.rmtree, folder, True)
        result = os.path.join(folder, "said.json")
        output, errors = self.read_tree("atspi_message.py", LANG="en_US.UTF-8",
                                        VELMOR_MESSAGE_RESULT=result)
        said = {}
        if os.path.exists(result):
            with open(result) as f:
                said = json.load(f)
        self.assertIn("warning", said, "\n".join(output) + errors)
        self.assertEqual(said["warning"], "Character 1 of the password cannot be stored in code "
                         "page 1252 and becomes a question mark.")
        # The whole reason, however long: the sentence, then the store's path
        # with the home folder as "~".
        self.assertTrue(said["failure"].startswith("No protected string: protect is open to group"),
                        said["failure"])
        self.assertTrue(said["failure"].endswith("\n~/velmor/protect"), said["failure"])
        self.assertIn("chmod 700 ~/'velmor/protect'", said["failure"])
        for change in ("warning", "failure"):
            with self.subTest(change):
                heard = said[change + "_events"]
                self.assertIn({"type": "object:announcement", "role": "text",
                               "data": said[change]}, heard)


if __name__ == "__main__":
    unittest.main()
