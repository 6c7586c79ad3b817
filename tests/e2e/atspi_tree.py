"""Prints the accessibility tree (AT-SPI) of the program named on the command
line as "role|name" lines, once it has a frame. Run with Debian's python3,
which has pyatspi, inside a D-Bus session that has the AT-SPI bus."""
import os
import subprocess
import sys
import time

import pyatspi

program = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def walk(node, lines):
    lines.append(f"{node.getRoleName()}|{node.name}")
    for child in node:
        if child is not None:
            walk(child, lines)


try:
    lines = []
    for _ in range(100):
        time.sleep(0.1)
        lines = []
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.get_process_id() == program.pid:
                walk(app, lines)
        if any(line.startswith("push button|") for line in lines):
            break
    print("\n".join(lines))
finally:
    program.kill()
    program.wait()
    sys.stdout.flush()
    os._exit(0)
