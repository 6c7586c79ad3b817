"""Drives the built program on an X display as a person would: xdotool for the
mouse and keyboard, xclip for the clipboard, ImageMagick for screenshots."""
import ctypes
import os
import shutil
import subprocess
import tempfile
import time

TITLE = "Velmor Password Encrypt"
APP = os.environ.get("VELMOR_APP", "velmor-password-encrypt")
PROTECT = os.environ.get("VELMOR_PROTECT", "velmor-protect")
ARTIFACTS = os.environ.get("VELMOR_ARTIFACTS", tempfile.gettempdir())


def run(*args, input=None, env=None, check=True, timeout=10):
    return subprocess.run(args, input=input, env=env, capture_output=True, text=True,
                          check=check, timeout=timeout)


def wait_for(predicate, timeout=10.0, interval=0.05):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(interval)


def clipboard():
    """The clipboard's text, or None when no program offers any."""
    result = run("xclip", "-o", "-selection", "clipboard", check=False)
    return result.stdout if result.returncode == 0 else None


def set_clipboard(text):
    """Offers `text` on the clipboard, byte for byte (CR and CR LF too)."""
    data = text.encode("utf-8")
    # xclip stays behind to serve the selection, as a clipboard owner does.
    subprocess.run(["xclip", "-i", "-selection", "clipboard"], input=data, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=10)

    def offered():
        held = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True,
                              timeout=10)
        return held.returncode == 0 and held.stdout == data

    if not wait_for(offered, timeout=5):
        raise AssertionError("xclip did not take the clipboard")


def send_close(window):
    """Asks the window to close, as a close box does: WM_DELETE_WINDOW."""
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    display = x11.XOpenDisplay(None)
    event = Event()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = window
    event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    event.xclient.data[1] = 0  # CurrentTime
    x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)


def screenshot(name, folder=ARTIFACTS):
    path = os.path.join(folder, name)
    run("import", "-window", "root", path)
    return path


def pixel(path, x, y):
    out = run("convert", path, "-crop", f"1x1+{x}+{y}", "-depth", "8", "txt:-").stdout
    # "0,0: (241,240,238)  #F1F0EE  srgb(...)"
    return out.splitlines()[1].split()[2]


def column(path, x, top, height):
    out = run("convert", path, "-crop", f"1x{height}+{x}+{top}", "-depth", "8", "txt:-").stdout
    return [line.split()[2] for line in out.splitlines()[1:]]


def cpu_ticks(pid):
    """The CPU time a process has used so far, in clock ticks."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def settle(pid, quiet=1.0, timeout=600.0):
    """Waits until the process has used no CPU for `quiet` seconds."""
    deadline = time.monotonic() + timeout
    last = cpu_ticks(pid)
    still_since = time.monotonic()
    while time.monotonic() < deadline:
        time.sleep(0.2)
        now = cpu_ticks(pid)
        if now != last:
            last, still_since = now, time.monotonic()
        elif time.monotonic() - still_since >= quiet:
            return
    raise AssertionError("the program did not settle")


class Session:
    """One run of the program with a private key store and a recording browser."""

    def __init__(self, args=(), wrapper=(), startup=10.0, window_class=None, environment=None):
        # Programs run through a launcher (Wine) have another pid: their
        # window is known by its class instead.
        self.window_class = window_class
        self._password_field = None
        self.home = tempfile.mkdtemp(prefix="velmor-e2e-")
        self.data = os.path.join(self.home, "data")
        bin_dir = os.path.join(self.home, "bin")
        os.makedirs(bin_dir)
        self.opened_log = os.path.join(self.home, "opened.log")
        opener = os.path.join(bin_dir, "xdg-open")
        with open(opener, "w") as f:
            f.write(f"#!/bin/sh\nprintf '%s|' \"$@\" >> '{self.opened_log}'\n"
                    f"printf '\\n' >> '{self.opened_log}'\n")
        os.chmod(opener, 0o755)
        # Everything the run may write stays inside this session's folder.
        private = {name: os.path.join(self.home, name.lower())
                   for name in ("HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                                "TMPDIR")}
        for folder in private.values():
            os.makedirs(folder)
        self.env = dict(os.environ, XDG_DATA_HOME=self.data, **private,
                        PATH=bin_dir + os.pathsep + os.environ.get("PATH", ""))
        self.env.update(environment or {})
        self.stdout = open(os.path.join(self.home, "stdout"), "w+")
        self.stderr = open(os.path.join(self.home, "stderr"), "w+")
        self.process = subprocess.Popen([*wrapper, APP, *args], env=self.env,
                                        stdout=self.stdout, stderr=self.stderr)
        self.startup = startup
        self.window = wait_for(self._find_window, timeout=startup)
        if not self.window:
            code = self.process.poll()
            out, err = self.output()
            self.close()
            raise AssertionError(f"the window did not appear (exit {code}): {out} {err}")
        wait_for(lambda: "IsViewable" in run("xwininfo", "-id", str(self.window)).stdout)
        time.sleep(0.3)  # first paint

    def _find_window(self):
        if self.window_class:
            found = run("xdotool", "search", "--onlyvisible", "--classname",
                        f"^{self.window_class}$", check=False).stdout.split()
            ids = [w for w in found
                   if run("xdotool", "getwindowname", w, check=False).stdout.strip() == TITLE]
        else:
            ids = run("xdotool", "search", "--all", "--onlyvisible", "--pid",
                      str(self.process.pid), "--name", f"^{TITLE}$", check=False).stdout.split()
        return int(ids[0]) if ids else None

    @property
    def geometry(self):
        """Position and size now: a slow start may still be settling."""
        values = {}
        for line in run("xdotool", "getwindowgeometry", "--shell", str(self.window)).stdout.split():
            key, _, value = line.partition("=")
            values[key] = int(value)
        return values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]

    # Where the controls are, found on the screen rather than assumed.
    def _find_password_field(self):
        x, y, w, h = self.geometry
        # In the session's own folder: sessions on other displays look too.
        shot = screenshot("velmor-locate.png", self.home)
        colours = column(shot, x + w // 2, y + 120, h - 120)
        run_start, run_length = None, 0
        for i, colour in enumerate(colours):
            if colour == "#FFFFFF":
                run_start = i if run_length == 0 else run_start
                run_length += 1
                if run_length >= 15:
                    return w // 2, 120 + run_start + run_length // 2
            else:
                run_length = 0
        return None

    def password_field(self):
        # Found once, while the field is still empty and plain white; the
        # window cannot be resized, so the place stays.
        if not self._password_field:
            found = wait_for(self._find_password_field, timeout=self.startup, interval=0.2)
            if not found:
                raise AssertionError("no password field found")
            self._password_field = found
        return self._password_field

    def click(self, rx, ry, button=1, repeat=1):
        self.point(rx, ry)
        run("xdotool", "click", "--repeat", str(repeat), "--delay", "80", str(button))
        time.sleep(0.2)

    def point(self, rx, ry):
        # (xdotool's --sync waits for ever when the pointer is already there)
        x, y, _, _ = self.geometry
        run("xdotool", "mousemove", str(x + rx), str(y + ry))
        time.sleep(0.1)

    def click_password(self):
        self.click(*self.password_field())

    def click_copy(self):
        _, _, _, h = self.geometry
        self.click(60, h - 28)

    def type(self, text):
        run("xdotool", "type", "--delay", "25", text)
        time.sleep(0.3)

    def key(self, *keys):
        run("xdotool", "key", *keys)
        time.sleep(0.3)

    def copied(self):
        self.click_copy()
        return clipboard()

    def copies_nothing(self):
        """Whether there is nothing to copy: the button leaves the clipboard as it was."""
        set_clipboard("text from before")
        return self.copied() == "text from before"

    def opened(self):
        if not os.path.exists(self.opened_log):
            return []
        with open(self.opened_log) as f:
            return [line.rstrip("\n") for line in f if line.strip()]

    def output(self):
        self.stdout.seek(0)
        self.stderr.seek(0)
        return self.stdout.read(), self.stderr.read()

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.stdout.close()
        self.stderr.close()
        shutil.rmtree(self.home, ignore_errors=True)

    def reveal(self, protected):
        result = run(PROTECT, "unprotect", "--reveal", input=protected, env=self.env, check=False)
        return result.returncode, result.stdout.rstrip("\r\n"), result.stderr
