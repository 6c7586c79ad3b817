"""The window under valgrind's memcheck: typing, copying, clearing, closing.

Runs when VELMOR_VALGRIND=1; the toolkit's own known reports are suppressed by
tests/valgrind/toolkit.supp."""
import os
import sys
import re
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from desktop import Session, run, send_close, wait_for

SUPPRESSIONS = os.path.join(os.path.dirname(__file__), "..", "valgrind", "toolkit.supp")


@unittest.skipUnless(os.environ.get("VELMOR_VALGRIND") == "1", "set VELMOR_VALGRIND=1")
class ValgrindTest(unittest.TestCase):
    def test_a_session_has_no_memory_errors_or_leaks_of_ours(self):
        log = os.path.join(os.environ.get("VELMOR_ARTIFACTS", "/tmp"), "velmor-valgrind.log")
        if os.path.exists(log):
            os.remove(log)
        # GTK probes GLX as it opens a display and keeps the visuals it chose on
        # the root window; a later program finds them there and skips the probe.
        # Removed, every run takes the path of the first program on a display,
        # whatever ran on this display before.
        run("xprop", "-root", "-remove", "GDK_VISUALS")
        session = Session(wrapper=["valgrind", "--tool=memcheck", "--leak-check=full",
                                   "--errors-for-leak-kinds=definite", "--num-callers=30",
                                   # Names the frames of libraries unloaded before the
                                   # leak check (libglvnd unloads Mesa's GLX at exit).
                                   "--keep-debuginfo=yes",
                                   f"--suppressions={SUPPRESSIONS}", f"--log-file={log}",
                                   "--child-silent-after-fork=yes",
                                   "--gen-suppressions=all"],
                          startup=120)
        self.addCleanup(session.close)
        session.click_password()
        time.sleep(3)  # the click must land before the keys do
        session.type("hunter2")
        # Everything runs slower under valgrind: copy until the string is there.
        self.assertTrue(wait_for(lambda: re.match(r"^[0-9a-f]+$", session.copied() or ""),
                                 timeout=60, interval=1))
        session.click_password()
        time.sleep(3)
        session.key("ctrl+a", "BackSpace")
        time.sleep(3)
        send_close(session.window)
        session.process.wait(timeout=120)
        with open(log) as f:
            report = f.read()
        summary = re.search(r"ERROR SUMMARY: (\d+) errors", report)
        self.assertIsNotNone(summary, report[-2000:])
        print(f"\n[ figure ] valgrind: {summary.group(0)} (log: {log})")
        self.assertEqual(summary.group(1), "0", report[-6000:])


if __name__ == "__main__":
    unittest.main()
