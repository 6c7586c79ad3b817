"""The window keeps up with typing at full speed and does not grow.

VELMOR_LOAD_KEYS sets the number of keystrokes (10,000 for the full run)."""
import os
import sys
import random
import string
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import desktop
from desktop import Session, run

KEYS = int(os.environ.get("VELMOR_LOAD_KEYS", "1000"))


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS")


def settle(pid):
    """Waits for the program to go still, allowing half a second a keystroke."""
    desktop.settle(pid, timeout=max(600.0, KEYS * 0.5))


class LoadTest(unittest.TestCase):
    def test_every_keystroke_arrives_in_order_and_memory_stays_flat(self):
        """One password of KEYS characters, typed at full speed, then cleared and
        typed again.

        Typing at full speed outruns the window (each change lays out the whole
        masked text and the whole protected string), so the keystrokes wait in
        libX11's input queue, and libX11 keeps every queue element it ever
        allocated until the display is closed. The memory of the first round
        therefore grows with the backlog, not with a leak; a leak would grow
        again in the second round, which must stay within 10 % of the first."""
        session = Session()
        self.addCleanup(session.close)
        pid = session.process.pid
        rng = random.Random(7)
        text = "".join(rng.choice(string.ascii_letters + string.digits) for _ in range(KEYS))

        session.click_password()
        run("xdotool", "key", "End")
        head, rest = text[:100], text[100:]
        run("xdotool", "type", "--delay", "0", head)
        settle(pid)
        rss_early = rss_kib(pid)

        def type_at_full_speed(chars):
            """Types, then copies: the click waits behind every keystroke, so
            the copy is there once all of them have been handled."""
            started = time.monotonic()
            # xdotool takes at most a few thousand characters an invocation.
            for i in range(0, len(chars), 2000):
                run("xdotool", "type", "--delay", "0", chars[i:i + 2000], timeout=600)
            typed = time.monotonic() - started
            settle(pid)
            session.click_copy()
            # xclip waits for the window, which answers after the click.
            protected = run("xclip", "-o", "-selection", "clipboard", timeout=KEYS).stdout
            handled = time.monotonic() - started
            settle(pid)
            code, password, err = session.reveal(protected)
            self.assertEqual(code, 0, err)
            return typed, handled, protected, password

        def change(before, after):
            return f"{100.0 * (after - before) / before:+.1f} %"

        typed, handled, first, password = type_at_full_speed(rest)
        rss_late = rss_kib(pid)
        print(f"\n[ figure ] {KEYS} keystrokes: typed in {typed:.1f} s, all handled after "
              f"{handled:.1f} s; opened text {'equals' if password == text else 'DIFFERS from'} "
              f"the typed text ({len(password)} characters); RSS {rss_early} KiB after 100 "
              f"keystrokes, {rss_late} KiB after all ({change(rss_early, rss_late)})")
        self.assertEqual(len(password), len(text))
        self.assertEqual(password, text)

        session.click_password()  # the copy button has the focus now
        run("xdotool", "key", "ctrl+a", "BackSpace")
        settle(pid)
        typed, handled, second, password = type_at_full_speed(text)
        rss_again = rss_kib(pid)
        self.assertNotEqual(second, first, "the second round made a string of its own")
        print(f"[ figure ] the same {KEYS} keystrokes again: all handled after {handled:.1f} s; "
              f"opened text {'equals' if password == text else 'DIFFERS from'} the typed text; "
              f"RSS {rss_again} KiB ({change(rss_late, rss_again)} on the first round)")
        self.assertEqual(password, text)
        if os.environ.get("VELMOR_SANITIZED") != "1":  # ASan keeps freed memory on purpose
            self.assertLessEqual(rss_again, rss_late * 1.10)


    def test_memory_stays_flat_over_many_passwords_typed_and_cleared(self):
        """The same number of keystrokes as passwords of 49 characters, each
        cleared again: what grows here is a leak, not a longer text."""
        session = Session()
        self.addCleanup(session.close)
        pid = session.process.pid
        rng = random.Random(11)
        rounds = max(KEYS // 50, 4)
        session.click_password()
        rss_early = None
        for n in range(rounds):
            word = "".join(rng.choice(string.ascii_letters + string.digits) for _ in range(49))
            run("xdotool", "type", "--delay", "0", word)
            if n < rounds - 1:
                run("xdotool", "key", "ctrl+a", "BackSpace")
            if n == 1:
                settle(pid)
                rss_early = rss_kib(pid)
        settle(pid)
        rss_late = rss_kib(pid)
        code, password, err = session.reveal(session.copied())
        print(f"\n[ figure ] {rounds} passwords of 49 characters typed and cleared "
              f"({rounds * 50} keystrokes): RSS {rss_early} KiB after 2, {rss_late} KiB after all "
              f"({100.0 * (rss_late - rss_early) / rss_early:+.1f} %); the last one "
              f"{'opens' if password == word else 'DOES NOT open'} to what was typed")
        self.assertEqual(code, 0, err)
        self.assertEqual(password, word)
        if os.environ.get("VELMOR_SANITIZED") != "1":
            self.assertLessEqual(rss_late, rss_early * 1.10)


if __name__ == "__main__":
    unittest.main()
