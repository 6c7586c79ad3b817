"""The window on Wayland: a Weston compositor of the test's own, nested in the
X display so that the keyboard reaches it, with wl-paste reading the clipboard."""
import os
import sys
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from desktop import APP, PROTECT, run, wait_for
from own_display import stop

HEX_DIGITS = set("0123456789abcdef")


@unittest.skipUnless(shutil.which("weston") and shutil.which("wl-paste"),
                     "needs weston and wl-clipboard")
class WaylandTest(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="velmor-wayland-")
        self.addCleanup(shutil.rmtree, self.home, ignore_errors=True)
        runtime = os.path.join(self.home, "runtime")
        os.mkdir(runtime, 0o700)
        self.env = dict(os.environ, XDG_RUNTIME_DIR=runtime, WAYLAND_DISPLAY="wl-velmor-test",
                        XDG_DATA_HOME=os.path.join(self.home, "data"), GDK_BACKEND="wayland")
        self.env.pop("VELMOR_VALGRIND", None)
        self.weston = subprocess.Popen(
            ["weston", "--backend=x11-backend.so", "--socket=wl-velmor-test", "--width=800",
             "--height=700", "--idle-time=0"],
            env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(stop, self.weston)
        self.assertTrue(wait_for(lambda: os.path.exists(os.path.join(runtime, "wl-velmor-test")),
                                 timeout=20), "the compositor did not start")
        time.sleep(2)  # its shell
        # The compositor's own window on the X display takes the keyboard
        # (there is no window manager to give it).
        found = wait_for(lambda: run("xdotool", "search", "--class", "Weston Compositor",
                                     check=False).stdout.split(), timeout=10)
        self.assertTrue(found, "the compositor's window did not appear")
        run("xdotool", "windowfocus", "--sync", found[0])

    def paste(self):
        result = subprocess.run(["wl-paste", "--no-newline"], env=self.env, capture_output=True,
                                text=True, timeout=10)
        return result.stdout if result.returncode == 0 else None

    def test_the_window_protects_and_copies_on_wayland(self):
        app = subprocess.Popen([APP], env=self.env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
        self.addCleanup(stop, app)
        time.sleep(3)
        self.assertIsNone(app.poll(), "the window started")
        # The new window has the keyboard, and its banner the focus: what is
        # typed goes to the password; Tab to the output, to the message line
        # and to the button, and Space copy the string.
        run("xdotool", "type", "--delay", "40", "hunter2")
        time.sleep(0.5)
        run("xdotool", "key", "Tab", "Tab", "Tab", "space")
        copied = wait_for(lambda: (self.paste() or "").strip() or None, timeout=10)
        self.assertTrue(copied and set(copied) <= HEX_DIGITS, copied)
        opened = subprocess.run([PROTECT, "unprotect", "--reveal"], input=copied, env=self.env,
                                capture_output=True, text=True, timeout=10)
        self.assertEqual((opened.returncode, opened.stdout.strip()), (0, "hunter2"))

        # Once the program has ended the compositor has nothing of it: once
        # it has read what the program said last (a busy compositor may
        # answer another client first).
        app.send_signal(signal.SIGTERM)
        app.wait(timeout=10)
        wait_for(lambda: self.paste() in (None, ""), timeout=5, interval=0.2)
        self.assertIn(self.paste(), (None, ""))


if __name__ == "__main__":
    unittest.main()
