#!/usr/bin/env python3
"""Runs a command on an X display of its own: a new Xvfb, whose number the
server itself chooses among the free ones, so that tests that each need a
screen, a pointer, a keyboard focus and a clipboard can run side by side.
    own_display.py COMMAND [ARGUMENT...]
Exits with the command's status; the server is stopped when the command ends."""
import os
import signal
import subprocess
import sys


def start_xvfb():
    """A new Xvfb on the first free display: (the server, its display's name).
    Raises RuntimeError when it does not start."""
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
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    if not number.strip().isdigit():
        server.kill()
        server.wait()
        raise RuntimeError(f"Xvfb did not start (exit {server.poll()})")
    return server, ":" + number.decode().strip()


def stop(server):
    server.terminate()
    try:
        server.wait(timeout=10)
    except subprocess.TimeoutExpired:
        server.kill()
        server.wait()


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    try:
        server, display = start_xvfb()
    except RuntimeError as error:
        sys.exit(f"own_display.py: {error}")
    env = dict(os.environ, DISPLAY=display)
    env.pop("WAYLAND_DISPLAY", None)
    command = subprocess.Popen(sys.argv[1:], env=env)
    # ctest ends a test that runs past its time with SIGTERM: pass it on.
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, lambda number, _: command.send_signal(number))
    status = command.wait()
    stop(server)
    return status if status >= 0 else 128 - status


if __name__ == "__main__":
    sys.exit(main())
