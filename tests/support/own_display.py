#!/usr/bin/env python3
"""Runs a command on an X display of its own: a new Xvfb, whose number the
server itself chooses among the free ones, so that tests that each need a
screen, a pointer, a keyboard focus and a clipboard can run side by side.
    own_display.py COMMAND [ARGUMENT...]
Exits with the command's status; when the command ends, whatever it left
running (a session bus in a session of its own, a daemon that forked away)
is ended, and then the server."""
import ctypes
import os
import signal
import subprocess
import sys
import time

PR_SET_CHILD_SUBREAPER = 36


def start_xvfb(stopping=lambda: False):
    """A new Xvfb on the first free display: (the server, its display's name).
    Raises RuntimeError when it does not start, or when `stopping` says so
    while it starts."""
    read_end, write_end = os.pipe()
    # -displayfd: the server takes the first free number and writes it here
    # once it accepts connections. -noreset: it must not restart when the last
    # program disconnects.
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                               "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,),
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n") and not stopping():
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    if stopping():
        stop(server)
        raise RuntimeError("stopped while Xvfb started")
    if not number.strip().isdigit():
        server.kill()
        server.wait()
        raise RuntimeError(f"Xvfb did not start (exit {server.poll()})")
    return server, ":" + number.decode().strip()


def stop(server):
    """Ends a process (the server, or any other) that may have ended already:
    SIGTERM, then SIGKILL after 10 s."""
    server.terminate()
    try:
        server.wait(timeout=10)
    except subprocess.TimeoutExpired:
        server.kill()
        server.wait()


def adopt_orphans():
    """Processes that the command's processes leave behind become this one's
    children instead of init's, so that they can be found and ended."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        sys.exit(f"own_display.py: cannot adopt orphans: {os.strerror(ctypes.get_errno())}")


def descendants(keep):
    """The pids of the living processes below this one, but for `keep` and
    what runs below it."""
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except (OSError, IndexError):
            continue
        if fields[0] != "Z":
            parents[int(entry)] = int(fields[1])
    found, below = set(), [os.getpid()]
    while below:
        parent = below.pop()
        for pid, its_parent in parents.items():
            if its_parent == parent and pid != keep and pid not in found:
                found.add(pid)
                below.append(pid)
    return found


def reap():
    """Collects the adopted children that have ended."""
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


def end_leftovers(keep, grace=5.0):
    """Ends every process below this one but `keep`: SIGTERM, then after
    `grace` seconds SIGKILL."""
    deadline, sig = time.monotonic() + grace, signal.SIGTERM
    while True:
        left = descendants(keep)
        if not left:
            return
        if time.monotonic() > deadline:
            sig = signal.SIGKILL
        for pid in left:
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        time.sleep(0.05)
        reap()


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    adopt_orphans()
    command, signals = None, []

    # A signal that would end this (SIGTERM from a time limit, Ctrl-C) is
    # passed on to the command, and what it leaves running is ended after it.
    def forward(number, _):
        signals.append(number)
        if command:
            command.send_signal(number)

    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, forward)
    try:
        server, display = start_xvfb(stopping=lambda: bool(signals))
    except RuntimeError as error:
        if signals:
            return 128 + signals[0]
        sys.exit(f"own_display.py: {error}")
    try:
        env = dict(os.environ, DISPLAY=display)
        env.pop("WAYLAND_DISPLAY", None)
        command = subprocess.Popen(sys.argv[1:], env=env)
        if signals:
            command.send_signal(signals[0])
        status = command.wait()
        return status if status >= 0 else 128 - status
    finally:
        end_leftovers(keep=server.pid)
        stop(server)


if __name__ == "__main__":
    sys.exit(main())
