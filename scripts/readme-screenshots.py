#!/usr/bin/env python3
"""Makes the README's screenshots: the window in a light and a dark theme, its
message line saying why there is no string (the key store's folder replaced by
a file). The light one shows the line's start, the reason; the dark one the
line scrolled by the keyboard to its end, the folder the reason names.

    DISPLAY=:N scripts/readme-screenshots.py [BUILD]   (BUILD: build)

Needs an X display of its own with no window manager (Xvfb :N -screen 0
1280x1024x24), xdotool, xclip and ImageMagick; writes docs/screenshot-*.png."""
import os
import shutil
import sys
import tempfile
import time

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build"))
os.environ["VELMOR_APP"] = os.path.join(build, "velmor-password-encrypt")
os.environ["VELMOR_PROTECT"] = os.path.join(build, "velmor-protect")
sys.path.insert(0, os.path.join(root, "tests", "support"))
from desktop import Session, run, screenshot, wait_for  # noqa: E402


def shoot(theme, scrolled, path):
    home = tempfile.mkdtemp(prefix="velmor-screenshot-")
    try:
        # The key store under the home folder, where the message line writes "~".
        data = os.path.join(home, ".local", "share")
        os.makedirs(data)
        session = Session(environment={"GTK_THEME": theme, "LANG": "en_US.UTF-8",
                                       "LC_ALL": "en_US.UTF-8", "HOME": home,
                                       "XDG_DATA_HOME": data})
        try:
            # Where the password field is: a dark theme's is not white.
            session._password_field = (250, 258)
            session.click_password()
            session.type("h")
            if not wait_for(session.copied, timeout=10):
                raise SystemExit("no protected string to begin with")
            store = os.path.join(data, "velmor")
            shutil.rmtree(store)
            open(store, "w").close()
            session.click_password()
            session.type("unter2")
            if scrolled:
                session.key("Tab", "Tab", "ctrl+End")
            time.sleep(1)
            x, y, w, h = session.geometry
            run("convert", screenshot("velmor-readme.png"), "-crop", f"{w}x{h}+{x}+{y}",
                "+repage", "-strip", path)
        finally:
            session.close()
    finally:
        shutil.rmtree(home, ignore_errors=True)


shoot("Adwaita", False, os.path.join(root, "docs", "screenshot-light.png"))
shoot("Adwaita:dark", True, os.path.join(root, "docs", "screenshot-dark.png"))
