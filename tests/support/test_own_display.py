"""own_display.py ends what it started: however the command ends, no
process of its run is left, neither the X server nor what the command left
behind (a process in a session of its own, as the keyring tests' session
buses are, or a daemon that forked away)."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
OWN_DISPLAY = os.path.join(HERE, "own_display.py")

# The command: leaves processes behind, says so in READY, then ends with
# status 3 or waits to be ended.
LEAVES = r"""
import os, subprocess, sys, time
subprocess.Popen(["sleep", "1000"], start_new_session=True)
subprocess.run(["sh", "-c", "sleep 1001 &"])
subprocess.Popen(["sh", "-c", "trap '' TERM; exec sleep 1002"], start_new_session=True)
open(os.environ["READY"], "w").close()
if sys.argv[1] == "wait":
    time.sleep(1000)
sys.exit(3)
"""


def run_marked(marker):
    """The pids and command lines of the processes whose environment holds `marker`."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                environment = f.read()
            with open(f"/proc/{entry}/stat") as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                command = f.read().replace(b"\0", b" ").decode(errors="replace")
        except (OSError, IndexError):
            continue
        if marker.encode() in environment and state != "Z":
            found.append((int(entry), command))
    return found


@unittest.skipUnless(shutil.which("Xvfb"), "needs Xvfb")
class OwnDisplayTest(unittest.TestCase):
    def test_nothing_of_a_run_is_left_however_the_command_ends(self):
        cases = {
            "the command ends by itself": ([sys.executable, "-c", LEAVES, "end"], None, 3),
            "own_display.py is sent SIGTERM": ([sys.executable, "-c", LEAVES, "wait"],
                                               signal.SIGTERM, 128 + signal.SIGTERM),
            "own_display.py is sent SIGINT": ([sys.executable, "-c", LEAVES, "wait"],
                                              signal.SIGINT, 128 + signal.SIGINT),
            "the command cannot be started": (["/nonexistent/velmor-test-program"], None, 1),
        }
        for name, (command, sig, status) in cases.items():
            with self.subTest(name):
                folder = tempfile.mkdtemp(prefix="velmor-own-display-")
                self.addCleanup(shutil.rmtree, folder, True)
                marker = "VELMOR_OWN_DISPLAY_RUN=" + folder
                ready = os.path.join(folder, "ready")
                env = dict(os.environ, VELMOR_OWN_DISPLAY_RUN=folder, READY=ready)
                # Into a file: a pipe would stay open as long as any leftover holds it.
                errors = open(os.path.join(folder, "errors"), "w+")
                self.addCleanup(errors.close)
                run = subprocess.Popen([sys.executable, OWN_DISPLAY, *command], env=env,
                                       stdout=subprocess.DEVNULL, stderr=errors)
                self.addCleanup(self.end, run, marker)
                if sig is not None:
                    deadline = time.monotonic() + 30
                    while not os.path.exists(ready) and time.monotonic() < deadline:
                        time.sleep(0.05)
                    self.assertTrue(os.path.exists(ready), "the command did not start")
                    run.send_signal(sig)
                run.wait(timeout=60)
                errors.seek(0)
                self.assertEqual(run.returncode, status, errors.read())
                self.assertEqual(run_marked(marker), [])

    @staticmethod
    def end(run, marker):
        """After a failure: nothing of this test stays running."""
        if run.poll() is None:
            run.kill()
            run.wait()
        for pid, _ in run_marked(marker):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass


if __name__ == "__main__":
    unittest.main()
