"""Runs the program named on the command line, types into its password field
(found in the accessibility tree, AT-SPI) with xdotool, and writes as JSON
what the message line then holds and the events that told of its changes. Typed first: a character the code page lacks (a warning); then,
with the key store opened to others (VELMOR_STORE), one more (a failure).
The JSON goes into the file VELMOR_MESSAGE_RESULT names: the standard output
is the session's, where the services it starts (the AT-SPI registry, the
keyring daemon) write too. Run with Debian's python3, which has pyatspi,
inside a D-Bus session that has the AT-SPI bus."""
import json
import os
import subprocess
import sys
import time
import traceback

import pyatspi
from gi.repository import GLib

program = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def find(node, found):
    found.append(node)
    for child in node:
        if child is not None:
            find(child, found)
    return found


def controls():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == program.pid:
            nodes = find(app, [])
            texts = [n for n in nodes if n.getRoleName() == "text"]
            passwords = [n for n in nodes if n.getRoleName() == "password text"]
            # The output field, then the message line.
            if passwords and len(texts) >= 2:
                return passwords[0], texts[1]
    return None


def text_of(node):
    text = node.queryText()
    return text.getText(0, text.characterCount)


events = []


def heard(event):
    events.append({"type": event.type, "role": event.source.getRoleName(),
                   "data": event.any_data if isinstance(event.any_data, str) else ""})


def run_loop(seconds):
    GLib.timeout_add(int(seconds * 1000), lambda: pyatspi.Registry.stop() or False)
    pyatspi.Registry.start()


def listen_until(done, seconds=15):
    """Hears events until `done()` holds (a loaded machine may take seconds
    to deliver a key and its answer), then a moment more for the events that
    follow the change."""
    deadline = time.monotonic() + seconds
    while not done() and time.monotonic() < deadline:
        run_loop(0.25)
    run_loop(0.5)


result = {}
try:
    found = None
    for _ in range(100):
        time.sleep(0.1)
        found = controls()
        if found:
            break
    if found:
        password, message = found
        pyatspi.Registry.registerEventListener(
            heard, "object:announcement", "object:property-change:accessible-description")
        # Into the field as a person types: a click, then the keys.
        box = password.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        subprocess.run(["xdotool", "mousemove", str(box.x + box.width // 2),
                        str(box.y + box.height // 2), "click", "1"], check=True)
        deadline = time.monotonic() + 15
        while not password.getState().contains(pyatspi.STATE_FOCUSED) and \
                time.monotonic() < deadline:
            time.sleep(0.1)
        result["focused"] = password.getState().contains(pyatspi.STATE_FOCUSED)
        # xdotool types a character the keyboard map lacks by mapping a spare
        # key to it for a moment; on a loaded machine the program may read
        # the key after the map is put back, and get nothing. A key that left
        # the field empty is typed again.
        for _ in range(3):
            subprocess.run(["xdotool", "type", "\u043f"], check=True)
            listen_until(lambda: text_of(message) != "" or text_of(password) != "", 5)
            if text_of(password) != "":
                break
        listen_until(lambda: text_of(message) != "")
        result["warning"] = text_of(message)
        result["warning_events"] = events[:]
        del events[:]
        os.chmod(os.environ["VELMOR_STORE"], 0o755)
        subprocess.run(["xdotool", "type", "x"], check=True)
        listen_until(lambda: text_of(message) not in ("", result["warning"]))
        result["failure"] = text_of(message)
        result["failure_events"] = events[:]
    with open(os.environ["VELMOR_MESSAGE_RESULT"], "w") as out:
        json.dump(result, out)
except Exception:
    traceback.print_exc()
    print(json.dumps(result), file=sys.stderr)
finally:
    program.kill()
    program.wait()
    sys.stdout.flush()
    os._exit(0)
