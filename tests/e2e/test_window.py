"""The built program under X, driven with the mouse and keyboard."""
import os
import sys
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from desktop import (PROTECT, Session, clipboard, pixel, run, screenshot, send_close,
                     set_clipboard, wait_for)
from own_display import start_xvfb, stop

HEX = re.compile(r"^(?:[0-9a-f]{2})+$")
HOME_PAGE = "https://velmor.example/"
RESOURCES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources")


def main_icon_argb(size):
    """The ARGB pixels, top row first, of main.ico's 32-bit image of `size` pixels."""
    with open(os.path.join(RESOURCES, "main.ico"), "rb") as f:
        data = f.read()
    for i in range(int.from_bytes(data[4:6], "little")):
        entry = data[6 + 16 * i:6 + 16 * (i + 1)]
        if (entry[0] or 256) == size:
            start = int.from_bytes(entry[12:16], "little") + 40
            rows = [data[start + 4 * size * y:start + 4 * size * (y + 1)]
                    for y in range(size - 1, -1, -1)]  # stored bottom row first
            return [int.from_bytes(row[x:x + 4], "little") for row in rows
                    for x in range(0, len(row), 4)]
    raise AssertionError(f"main.ico has no {size} px image")


class WindowTest(unittest.TestCase):
    def setUp(self):
        self.session = Session()
        self.addCleanup(self.session.close)

    def test_typing_protects_the_password_and_the_copy_opens_to_it(self):
        s = self.session
        s.click_password()
        s.type("hunter2")
        first = s.copied()
        self.assertRegex(first, HEX)
        self.assertEqual(s.reveal(first)[:2], (0, "hunter2"))

        # Select all and delete: the output empties, so the copy is empty.
        s.click_password()
        s.key("ctrl+a", "BackSpace")
        self.assertTrue(s.copies_nothing())

        s.click_password()
        s.type("hunter2")
        second = s.copied()
        self.assertRegex(second, HEX)
        self.assertNotEqual(second, first, "the same password is protected anew")
        self.assertEqual(s.reveal(second)[:2], (0, "hunter2"))
        self.assertEqual(s.copied(), second, "two clicks copy the same text")

    def test_the_window_checks_the_store_before_every_protection(self):
        s = self.session
        s.click_password()
        s.type("a")
        self.assertEqual(s.reveal(s.copied())[:2], (0, "a"))

        # The store goes while the window runs: the next change makes a new one.
        shutil.rmtree(os.path.join(s.data, "velmor"))
        s.click_password()
        s.type("b")
        self.assertEqual(s.reveal(s.copied())[:2], (0, "ab"))

        # A store others may enter is refused: no string, rather than one
        # that will not open.
        os.chmod(os.path.join(s.data, "velmor", "protect"), 0o755)
        s.click_password()
        s.type("c")
        self.assertTrue(s.copies_nothing())

    def test_the_window_protects_with_the_store_its_path_names_now(self):
        """Whatever now stands at the path the environment names is the store
        the next string is made with: a link turned, or a directory mounted
        over the data home, while the window runs."""
        root = tempfile.mkdtemp(prefix="velmor-e2e-path-")
        self.addCleanup(shutil.rmtree, root, True)
        for name in ("a", "b"):
            os.makedirs(os.path.join(root, name), mode=0o700)
        link = os.path.join(root, "link")
        os.symlink(os.path.join(root, "a"), link)

        def turn_link(session):
            os.symlink(os.path.join(root, "b"), link + ".next")
            os.rename(link + ".next", link)

        def mount_over(session):
            run("nsenter", "-t", str(session.process.pid), "-m", "mount", "--bind",
                os.path.join(root, "b"), os.path.join(root, "a"))

        can_mount = shutil.which("unshare") and shutil.which("nsenter") and subprocess.run(
            ["unshare", "-m", "true"], capture_output=True).returncode == 0
        for what, data_home, wrapper, change in (
                ("a link turned", link, (), turn_link),
                ("a directory mounted over the data home", os.path.join(root, "a"),
                 ("unshare", "-m", "--propagation", "private"), mount_over)):
            with self.subTest(what):
                if wrapper and not can_mount:
                    print("skipped: %s (no mount namespace here)" % what, file=sys.stderr)
                    continue
                for name in ("a", "b"):
                    shutil.rmtree(os.path.join(root, name, "velmor"), ignore_errors=True)
                s = Session(wrapper=wrapper, environment={"XDG_DATA_HOME": data_home})
                try:
                    s.click_password()
                    s.type("ab")  # two protections: the second uses what the first read
                    change(s)
                    s.type("c")
                    protected = s.copied()
                    # A new process in the same view of the files opens it.
                    view = ("nsenter", "-t", str(s.process.pid), "-m") if wrapper else ()
                    done = run(*view, PROTECT, "unprotect", "--reveal", input=protected,
                               env=s.env, check=False)
                    self.assertEqual((done.returncode, done.stdout.rstrip("\n")), (0, "abc"),
                                     done.stderr)
                finally:
                    s.close()

    def test_the_window_is_fixed_titled_and_centred(self):
        s = self.session
        self.assertEqual(run("xdotool", "getwindowname", str(s.window)).stdout.strip(),
                         "Velmor Password Encrypt")
        self.assert_centred_at_its_least_size(s)
        self.assertEqual(s.geometry[2], 500, "as wide as the logo")

    def test_the_window_is_centred_with_the_frame_a_window_manager_draws(self):
        if not shutil.which("openbox") or not shutil.which("Xvfb"):
            self.skipTest("needs openbox and Xvfb")
        # A display of this test's own, whose number the server chooses: other
        # tests run beside this one.
        server, display = start_xvfb()
        self.addCleanup(stop, server)
        previous = os.environ.get("DISPLAY")
        os.environ["DISPLAY"] = display
        self.addCleanup(os.environ.__setitem__, "DISPLAY", previous or "")
        manager = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        self.addCleanup(manager.wait)
        self.addCleanup(manager.kill)
        self.assertTrue(wait_for(lambda: "window id" in run(
            "xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False).stdout))
        s = Session()
        self.addCleanup(s.close)
        self.assert_centred_at_its_least_size(s, managed=True)

    def assert_centred_at_its_least_size(self, s, managed=False):
        """The window shows at the least size it asks for, and its centre, its
        frame's where a window manager draws one, is the screen's."""
        hints = run("xprop", "-id", str(s.window), "WM_NORMAL_HINTS").stdout
        info = run("xwininfo", "-id", str(s.window)).stdout
        x, y, w, h = (int(re.search(pattern + r":\s+(-?\d+)", info).group(1)) for pattern in
                      ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))
        self.assertIn(f"minimum size: {w} by {h}", hints)
        self.assertIn(f"maximum size: {w} by {h}", hints)
        left = right = top = bottom = 0
        if managed:
            extents = run("xprop", "-id", str(s.window), "_NET_FRAME_EXTENTS").stdout
            left, right, top, bottom = map(int, re.findall(r"\d+", extents.split("=")[-1]))
            self.assertGreater(top, 0, "the window manager draws a title bar")
        screen_w, screen_h = map(int, run("xdotool", "getdisplaygeometry").stdout.split())
        centre = (x - left + (left + w + right) / 2, y - top + (top + h + bottom) / 2)
        self.assertLessEqual(abs(centre[0] - screen_w / 2), 1, (centre, x, y, w, h))
        self.assertLessEqual(abs(centre[1] - screen_h / 2), 1, (centre, x, y, w, h))

    def test_the_logo_is_drawn_across_the_top(self):
        s = self.session
        x, y, w, _ = s.geometry
        shot = screenshot("velmor-window.png")
        background = pixel(shot, x + w - 3, y + 125)
        self.assertEqual(pixel(shot, x + 2, y + 2), background, "light grey is transparent")
        self.assertNotEqual(pixel(shot, x + 60, y + 60), background, "the emblem is drawn")

    def test_the_banner_opens_the_home_page_on_a_left_press_only(self):
        s = self.session
        s.click(250, 100, button=3)
        s.click(250, 100, button=2)
        time.sleep(0.5)
        self.assertEqual(s.opened(), [], "right and middle clicks do nothing")

        s.click(250, 100)
        self.assertTrue(wait_for(lambda: len(s.opened()) == 1, timeout=5))
        self.assertEqual(s.opened(), [HOME_PAGE + "|"], "one argument: the address")

        s.click(250, 100, repeat=2)
        time.sleep(0.5)
        self.assertEqual(len(s.opened()), 2, "a double click opens the page once")

        # The press opens it, even when the button is let go elsewhere.
        s.point(250, 100)
        run("xdotool", "mousedown", "1")
        self.assertTrue(wait_for(lambda: len(s.opened()) == 3, timeout=5))
        s.point(250, 300)
        run("xdotool", "mouseup", "1")
        time.sleep(0.3)
        self.assertEqual(len(s.opened()), 3)

    def test_keys_typed_before_a_click_reach_the_password(self):
        s = self.session
        s.point(250, 200)
        # Shifted characters too, the very first one included.
        s.type("Early #1")
        self.assertEqual(s.reveal(s.copied())[:2], (0, "Early #1"))

    def test_the_keyboard_alone_works_the_window(self):
        s = self.session
        s.password_field()  # painted and ready
        # The banner has the focus first; Tab goes to the password field.
        s.key("Tab")
        s.type("kb")
        s.key("Tab", "Tab", "Tab")  # the output, the message line, the button
        set_clipboard("text from before")
        s.key("space")
        copied = clipboard()
        self.assertRegex(copied or "", HEX)
        self.assertEqual(s.reveal(copied)[:2], (0, "kb"))
        # Back to the banner, a link: Enter opens the home page.
        s.key("shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab")
        s.key("Return")
        self.assertTrue(wait_for(lambda: len(s.opened()) == 1, timeout=5))
        # A space there is typed, as every printable key is, and the focus
        # goes with it: the Enter after it opens nothing.
        s.key("space", "Return")
        time.sleep(0.5)
        self.assertEqual(len(s.opened()), 1)
        self.assertEqual(s.reveal(s.copied())[:2], (0, "kb "))

    def test_keys_typed_on_the_banner_go_to_the_password_and_the_rest_acts_there(self):
        """The banner has the first focus: the first key, whatever it is, and
        every key after it, reach the password field as typed there."""
        cases = [
            # (what, keys: text or ["key", ...], the password, home page opened)
            ("a space first", [" secret"], " secret", 0),
            ("a space, then Enter", [" ", ["Return"]], " ", 0),
            ("letters, then Enter", ["ab", ["Return"]], "ab", 0),
            ("letters, then Backspace", ["abc", ["BackSpace"]], "ab", 0),
            ("arrows move the field's caret", ["abc", ["Left", "Left"], "X"], "aXbc", 0),
            ("Home and Delete", ["abc", ["Home", "Delete"]], "bc", 0),
            ("a paste after a space", [" ", ["ctrl+v"]], " pw", 0),
            ("select all and type over it", ["x", ["ctrl+a"], "y"], "y", 0),
            ("Enter on the banner opens the page, typing goes on", [["Return"], "z"], "z", 1),
        ]
        for what, keys, password, opened in cases:
            with self.subTest(what):
                s = Session()
                try:
                    s.password_field()  # painted and ready, the banner focused
                    set_clipboard("pw")
                    s.point(250, 60)
                    for step in keys:
                        if isinstance(step, list):
                            s.key(*step)
                        else:
                            s.type(step)
                    time.sleep(0.5)
                    self.assertEqual(len(s.opened()), opened)
                    self.assertEqual(s.reveal(s.copied())[:2], (0, password))
                finally:
                    s.close()

    def test_a_pasted_line_end_is_not_part_of_the_password(self):
        s = self.session
        set_clipboard("hunter2\n")
        s.click_password()
        s.key("ctrl+v")
        self.assertEqual(s.reveal(s.copied())[:2], (0, "hunter2"))

        # In the middle of a password: the pasted text's first line goes in at
        # the caret, the rest of the field stays, typing goes on after it.
        s.click_password()
        s.key("ctrl+a", "BackSpace")
        s.type("abc")
        set_clipboard("X\nY")
        s.key("Left", "Left", "ctrl+v")
        s.type("z")
        self.assertEqual(s.reveal(s.copied())[:2], (0, "aXzbc"))

    def test_the_message_line_tells_of_failures_and_copies(self):
        s = self.session
        s.click_password()
        s.type("a")
        self.assertRegex(s.copied(), HEX)
        os.chmod(os.path.join(s.data, "velmor", "protect"), 0o755)
        s.click_password()
        s.type("b")
        self.assertTrue(s.copies_nothing(), "a failure leaves nothing to copy")
        x, y, w, h = s.geometry
        shot = screenshot("velmor-failure.png")
        run("convert", shot, "-crop", f"{w}x{h}+{x}+{y}", "+repage",
            os.path.join(os.environ.get("VELMOR_ARTIFACTS", "/tmp"), "velmor-failure-window.png"))


class CommandLineTest(unittest.TestCase):
    def test_arguments_are_ignored_without_a_message(self):
        # The toolkit's own options too: GTK would act on them.
        session = Session(args=["--help", "--bogus", "-v", "anything", "--display=:99",
                                "--name=other", "--class=Other", "--gtk-module=nothing"])
        self.addCleanup(session.close)
        session.click_password()
        session.type("pw")
        self.assertRegex(session.copied(), HEX)
        out, err = session.output()
        self.assertEqual(out, "")
        self.assertNotRegex(err.lower(), r"usage|unknown option|--bogus")


class DesktopIdentityTest(unittest.TestCase):
    def test_the_window_is_known_by_its_desktop_entry(self):
        entry = os.path.join(os.path.dirname(__file__), "..", "..", "packaging",
                             "example.velmor.PasswordEncrypt.desktop")
        with open(entry) as f:
            keys = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
        session = Session()
        self.addCleanup(session.close)
        wm_class = run("xprop", "-id", str(session.window), "WM_CLASS").stdout
        name, wm_class_class = re.findall(r'"([^"]*)"', wm_class)
        self.assertEqual(name + ".desktop", os.path.basename(entry), "the instance is the entry's id")
        self.assertEqual(wm_class_class, keys["StartupWMClass"])

    def test_the_window_shows_the_programs_icon_at_the_systems_size(self):
        session = Session()
        self.addCleanup(session.close)
        # -len: the default limit (250000 bytes) would cut a large image short.
        out = run("xprop", "-len", "4000000", "-id", str(session.window), "-notype", "-f",
                  "_NET_WM_ICON", "32c",
                  " $0+", "_NET_WM_ICON").stdout
        values = [int(v) for v in out.split(None, 1)[1].split(",")]
        # The property holds icons one after another: width, height, then
        # width x height ARGB pixels, top row first.
        icons = []
        i = 0
        while i < len(values):
            width, height = values[i], values[i + 1]
            icons.append(((width, height), values[i + 2:i + 2 + width * height]))
            i += 2 + width * height
        self.assertEqual(i, len(values), "the last icon is whole")
        # One icon: the image of main.ico nearest the toolkit's standard icon
        # size, which is 32 pixels on GTK.
        self.assertEqual([size for size, _ in icons], [(32, 32)])
        # A fully transparent pixel's colour is not shown (the toolkit gives
        # those its own), so only the visible pixels are compared.
        def visible(pixels):
            return [p if p >> 24 else 0 for p in pixels]

        self.assertEqual(visible(icons[0][1]), visible(main_icon_argb(32)),
                         "the pixels of main.ico's 32 px image")


class ClosingTest(unittest.TestCase):
    def close_and_wait(self, session):
        send_close(session.window)
        started = time.monotonic()
        self.assertEqual(session.process.wait(timeout=10), 0)
        self.assertLess(time.monotonic() - started, 5, "no question is asked")

    def test_closing_ends_the_program_and_takes_its_text_off_the_clipboard(self):
        session = Session()
        self.addCleanup(session.close)
        session.click_password()
        session.type("hunter2")
        self.assertRegex(session.copied(), HEX)
        self.close_and_wait(session)
        self.assertIn(clipboard(), (None, ""))

    def test_a_request_to_end_closes_the_window_as_the_close_box_does(self):
        for signal_number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=signal_number):
                session = Session()
                self.addCleanup(session.close)
                session.click_password()
                session.type("hunter2")
                self.assertRegex(session.copied(), HEX)
                session.process.send_signal(signal_number)
                self.assertEqual(session.process.wait(timeout=10), 0)
                self.assertIn(clipboard(), (None, ""), "its text went with it")

    def test_a_request_to_end_right_after_start_ends_it(self):
        # Nothing else happens in the window to wake it up.
        session = Session()
        self.addCleanup(session.close)
        session.process.send_signal(signal.SIGTERM)
        self.assertEqual(session.process.wait(timeout=10), 0)

    def test_text_another_program_copied_stays_on_the_clipboard(self):
        session = Session()
        self.addCleanup(session.close)
        session.click_password()
        session.type("hunter2")
        self.assertRegex(session.copied(), HEX)
        set_clipboard("someone else's text")
        self.close_and_wait(session)
        self.assertEqual(clipboard(), "someone else's text")


if __name__ == "__main__":
    unittest.main()
