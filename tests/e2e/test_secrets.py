"""The password never leaves the programs except as its protected string."""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from desktop import PROTECT, Session, run, send_close

MARKER = "Velmor-Marker-7f3a9c"


def forms(text):
    """The ways the marker could be written down: as text, wide text or hex."""
    return [text.encode(), text.encode("utf-16-le"), text.encode().hex().encode()]


def files_holding(root, needles):
    found = []
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            with open(path, "rb") as f:
                data = f.read()
            if any(needle in data for needle in needles):
                found.append(path)
    return found


class SecretHygieneTest(unittest.TestCase):
    def test_the_typed_password_reaches_no_file_and_no_output(self):
        session = Session()
        self.addCleanup(session.close)
        session.click_password()
        session.type(MARKER)
        protected = session.copied()
        self.assertEqual(session.reveal(protected)[:2], (0, MARKER), "the marker was typed")

        send_close(session.window)
        self.assertEqual(session.process.wait(timeout=10), 0)
        out, err = session.output()
        for needle in forms(MARKER):
            self.assertNotIn(needle, (out + err).encode())
        # The key store, the toolkit's files and the output all lie in here.
        self.assertEqual(files_holding(session.home, forms(MARKER)), [])

    def test_the_command_line_prints_the_password_only_when_asked(self):
        session = Session()
        self.addCleanup(session.close)
        result = run(PROTECT, "protect", input=MARKER + "\n", env=session.env)
        for needle in forms(MARKER):
            self.assertNotIn(needle, (result.stdout + result.stderr).encode())
        opened = run(PROTECT, "unprotect", input=result.stdout, env=session.env)
        self.assertNotIn(MARKER, opened.stdout + opened.stderr)
        self.assertEqual(session.reveal(result.stdout)[:2], (0, MARKER))
        self.assertEqual(files_holding(session.home, forms(MARKER)), [])

    def test_the_programs_make_no_core_dumps(self):
        session = Session()
        self.addCleanup(session.close)
        with open(f"/proc/{session.process.pid}/limits") as f:
            limits = f.read()
        core = next(line for line in limits.splitlines() if line.startswith("Max core file size"))
        self.assertEqual(core.split()[4:6], ["0", "0"])
