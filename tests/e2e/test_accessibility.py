"""What screen readers are told about the window, read from the AT-SPI tree."""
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
    def test_the_controls_are_announced_by_their_headings_and_the_banner_as_a_link(self):
        home = tempfile.mkdtemp(prefix="velmor-a11y-")
        self.addCleanup(shutil.rmtree, home, True)
        env = dict(os.environ, XDG_DATA_HOME=home)
        env.pop("NO_AT_BRIDGE", None)
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "atspi_tree.py")
        result = subprocess.run(
            ["dbus-run-session", "--", "sh", "-c",
             '/usr/libexec/at-spi-bus-launcher --launch-immediately & sleep 1; exec "$@"', "sh",
             SYSTEM_PYTHON, script, APP],
            env=env, capture_output=True, text=True, timeout=60)
        tree = result.stdout.splitlines()
        for expected in ("link|Velmor home page", "password text|Password", "text|Encrypted",
                         "push button|Copy Encrypted Password to Clipboard"):
            self.assertIn(expected, tree, "\n".join(tree) or result.stderr)


if __name__ == "__main__":
    unittest.main()
