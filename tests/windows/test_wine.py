"""The Windows program under Wine, driven on the X display like the Linux one.

Needs VELMOR_APP (the .exe), VELMOR_PROTECT (a launcher for velmor-protect.exe),
VELMOR_WINDOW_TEXTS and VELMOR_WINDOW_PROBE (the helpers that ask Windows about
the window) and WINEPREFIX in the environment; run by tests/windows/run.sh. Wine's own
CryptProtectData is not real protection: only what Wine can show is checked
(hex of even length, a new string every time, a round trip)."""
import fcntl
import importlib.util
import os
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from desktop import (TITLE, Session, clipboard, run, screenshot, set_clipboard,  # noqa: E402
                     wait_for)

HEX = re.compile(r"^(?:[0-9a-f]{2})+$")
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


def code_page_tables():
    """scripts/make-code-page-tables.py, which reads and writes the tables."""
    found = importlib.util.spec_from_file_location(
        "code_page_tables", os.path.join(ROOT, "scripts", "make-code-page-tables.py"))
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


class WineCodePageTest(unittest.TestCase):
    """The Linux build converts passwords to the ANSI code page through tables
    (resources/code_pages.bin) of what Windows gives each UTF-16 unit. Wine's
    own WideCharToMultiByte, an implementation of its own, must give exactly
    those bytes for every unit of every code page the locale table can give;
    the dump program also checks, inside Wine, that the whole plane in one call
    and every character beyond it (as its surrogate pair) give the bytes of
    their units."""

    def test_the_linux_tables_give_the_bytes_wine_gives_for_every_character(self):
        tables = code_page_tables()
        with open(tables.OUTPUT, "rb") as f:
            committed = tables.decode(f.read())
        pages = tables.code_pages()
        self.assertEqual(sorted(committed), pages, "a table for each code page of the locales")
        work = tempfile.mkdtemp(prefix="velmor-code-pages-")
        self.addCleanup(shutil.rmtree, work, True)
        raw = os.path.join(work, "dump.bin")
        result = subprocess.run(["wine", os.environ["VELMOR_CODE_PAGE_DUMP"],
                                 "Z:" + raw.replace("/", "\\")] + [str(p) for p in pages],
                                capture_output=True, text=True, timeout=300)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        wine = tables.read_dump(raw, pages)
        for page in pages:
            with self.subTest(code_page=page):
                wrong = [u for u in range(0x10000) if wine[page][u] != committed[page][u]]
                self.assertFalse(
                    wrong, "CP%d: %d units differ, as %s" % (page, len(wrong), ", ".join(
                        "U+%04X Wine %x, table %x" % (u, wine[page][u], committed[page][u])
                        for u in wrong[:8])))


def probe(session, command, *args):
    """What window_probe.exe says of the session's window (see its header), as
    a dictionary of its lines' first words and the rest."""
    done = subprocess.run(["wine", os.environ["VELMOR_WINDOW_PROBE"], command, TITLE, *args],
                          env=session.env, capture_output=True, text=True, timeout=60)
    if done.returncode != 0:
        raise AssertionError(f"window_probe {command}: {done.stderr}")
    return dict(line.split(" ", 1) for line in done.stdout.splitlines())


class WineWindowTest(unittest.TestCase):
    def setUp(self):
        self.session = Session(wrapper=["wine"], startup=60,
                               window_class=os.path.basename(os.environ["VELMOR_APP"]))
        self.addCleanup(self.session.close)
        # Wine's helpers (which start the browser) must not outlive this
        # session's environment, with its recording xdg-open, into the next.
        self.addCleanup(lambda: run("wineserver", "-k", check=False))

    def test_typing_protects_and_the_copy_opens_through_wines_service(self):
        s = self.session
        s.click_password()
        time.sleep(0.5)
        s.type("hunter2")
        first = wait_for(lambda: s.copied(), timeout=10, interval=0.5)
        self.assertRegex(first or "", HEX)
        self.assertEqual(s.reveal(first)[:2], (0, "hunter2"))

        s.click_password()
        s.key("ctrl+a", "BackSpace")
        self.assertTrue(s.copies_nothing(), "an empty password clears the output")

        s.click_password()
        s.type("hunter2")
        second = s.copied()
        self.assertRegex(second or "", HEX)
        self.assertNotEqual(second, first)
        x, y, w, h = s.geometry
        shot = screenshot("velmor-wine.png")
        run("convert", shot, "-crop", f"{w}x{h}+{x}+{y}", "+repage",
            os.path.join(os.environ.get("VELMOR_ARTIFACTS", "/tmp"), "velmor-wine-window.png"))

    def test_the_keyboard_alone_works_the_window(self):
        s = self.session
        s.click_password()
        time.sleep(0.5)
        s.type("kb")
        # Tab moves on to the output, the message line and the button; Space
        # presses the button.
        s.key("Tab", "Tab", "Tab")
        set_clipboard("text from before")
        s.key("space")
        copied = wait_for(lambda: (clipboard() or "") if clipboard() != "text from before"
                          else None, timeout=10, interval=0.5)
        self.assertRegex(copied or "", HEX)
        self.assertEqual(s.reveal(copied)[:2], (0, "kb"))
        # Shift+Tab goes back through the message line, the output and the
        # password to the banner, where Enter opens the home page.
        s.key("shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab")
        s.key("Return")
        self.assertTrue(wait_for(lambda: s.opened(), timeout=20))

    def test_an_empty_password_leaves_nothing_to_copy_and_a_copy_is_confirmed(self):
        s = self.session
        s.click_password()
        time.sleep(0.5)
        self.assertTrue(s.copies_nothing(), "the button does nothing without a string")
        s.type("pw")
        self.assertRegex(wait_for(lambda: s.copied(), timeout=10, interval=0.5) or "", HEX)
        x, y, w, h = s.geometry
        shot = screenshot("velmor-wine-copied.png")
        run("convert", shot, "-crop", f"{w}x{h}+{x}+{y}", "+repage",
            os.path.join(os.environ.get("VELMOR_ARTIFACTS", "/tmp"), "velmor-wine-copied.png"))

    def test_the_banner_hands_the_address_to_the_shell(self):
        s = self.session
        s.password_field()  # the window is painted and takes clicks
        s.click(250, 60)
        self.assertTrue(wait_for(lambda: s.opened(), timeout=20))
        self.assertIn("https://velmor.example/", s.opened()[0])


    def test_the_window_is_centred_on_the_work_area_at_its_least_size(self):
        self.session.password_field()  # shown and painted
        place = {key: list(map(int, value.split()))
                 for key, value in probe(self.session, "place").items()}
        (left, top, right, bottom), work = place["window"], place["work"]
        with self.subTest("centred"):
            self.assertLessEqual(abs((left + right) - (work[0] + work[2])), 2, place)
            self.assertLessEqual(abs((top + bottom) - (work[1] + work[3])), 2, place)
        with self.subTest("at its least size"):
            self.assertEqual(list(map(int, probe(self.session, "shrink")["window"].split())),
                             place["window"], "the window cannot be made smaller")

    def test_the_message_line_is_announced_reached_by_tab_and_read_whole(self):
        s = self.session
        s.password_field()
        # Screen readers learn of each change from the events the line raises.
        events = subprocess.Popen(["wine", os.environ["VELMOR_WINDOW_PROBE"], "events", TITLE,
                                   "25000"], env=s.env, stdout=subprocess.PIPE, text=True)
        self.addCleanup(events.stdout.close)
        self.addCleanup(events.wait)
        self.addCleanup(events.kill)
        self.assertEqual(events.stdout.readline(), "ready\n")
        # Twenty-one characters the code page lacks: a warning longer than the
        # two lines the message line shows.
        s.click_password()
        set_clipboard("\u0436" + "a\u0436" * 20)
        s.key("ctrl+v")
        s.key("Tab", "Tab")
        focus = probe(self.session, "focus")
        self.assertEqual((focus["id"], focus["class"], focus["first"]), ("5", "Edit", "0"), focus)
        warning = focus["text"]
        self.assertRegex(warning, r"^Characters 1, 3, 5, 7, 9, 11, .* 39 and 41 of the password "
                                  r"cannot be stored in code page \d+")
        self.assertGreater(int(focus["lines"]), 2, "the warning is longer than the line shows")
        # The keyboard scrolls to the rest of it.
        s.key("ctrl+End")
        self.assertGreater(int(probe(self.session, "focus")["first"]), 0,
                           "the end is scrolled to")
        s.click_copy()
        self.assertRegex(clipboard() or "", HEX)
        events.wait(timeout=60)
        announced = [line.split(" ", 2)[2] for line in events.stdout.read().splitlines()
                     if line.startswith("liveregion 5 ")]
        # The copy's confirmation, and the warning again after it.
        self.assertEqual(announced, [warning, "Copied to the clipboard.", warning])


class WineKeyboardTest(unittest.TestCase):
    """What is typed on the banner, which has the first focus, and what a
    paste puts into the password field, each in a window of its own."""

    def password_after(self, steps, clipboard_text="pw"):
        """The password the window protects after `steps` (text to type, or a
        list of keys) typed with the pointer on the banner, and how many times
        the home page was opened."""
        # Each window goes before the next starts: it is found by its class.
        run("wineserver", "-k", check=False)
        s = Session(wrapper=["wine"], startup=60,
                    window_class=os.path.basename(os.environ["VELMOR_APP"]))
        try:
            s.password_field()  # painted and ready
            set_clipboard(clipboard_text)
            s.point(250, 60)
            time.sleep(0.5)
            for step in steps:
                if isinstance(step, list):
                    s.key(*step)
                else:
                    s.type(step)
            time.sleep(1)
            opened = len(s.opened())
            # The clipboard holds the pasted text until the copy reaches X.
            copied = wait_for(lambda: HEX.match(s.copied() or "") and clipboard(), timeout=10,
                              interval=0.5)
            if not copied:
                return None, opened
            status, password, _ = s.reveal(copied)
            self.assertEqual(status, 0)
            return password, opened
        finally:
            s.close()
            run("wineserver", "-k", check=False)

    def test_keys_typed_on_the_banner_go_to_the_password_and_the_rest_acts_there(self):
        cases = [
            ("a space first", [" secret"], " secret", 0),
            ("letters, then Enter", ["ab", ["Return"]], "ab", 0),
            ("arrows and Backspace act on the field", ["abc", ["Left", "BackSpace"], "X"],
             "aXc", 0),
            ("a paste after a space", [" ", ["ctrl+v"]], " pw", 0),
            ("Enter alone opens the home page", [["Return"]], None, 1),
        ]
        for what, steps, password, opened in cases:
            with self.subTest(what):
                self.assertEqual(self.password_after(steps), (password, opened))

    def test_a_paste_keeps_its_first_line_at_the_caret_and_the_rest_of_the_field(self):
        """The pasted text's first line goes in at the caret in place of the
        selection, whichever break ends it (the edit control itself lets a CR
        alone through), and the rest of the field stays. One window for the
        whole table."""
        s = Session(wrapper=["wine"], startup=60,
                    window_class=os.path.basename(os.environ["VELMOR_APP"]))
        self.addCleanup(s.close)
        self.addCleanup(lambda: run("wineserver", "-k", check=False))
        cases = [
            # what, the keys that place the caret or selection in "abc" and
            # paste, the pasted text, the password after "z" is typed
            ("LF, caret inside", ["Left", "Left", "ctrl+v"], "X\nY", "aXzbc"),
            ("CR, caret inside", ["Left", "Left", "ctrl+v"], "X\rY", "aXzbc"),
            ("CR LF, caret inside", ["Left", "Left", "ctrl+v"], "X\r\nY", "aXzbc"),
            ("at the start", ["Home", "ctrl+v"], "X\nY", "Xzabc"),
            ("at the end, a break at the end too", ["ctrl+v"], "XY\nZ\n", "abcXYz"),
            ("over a selection", ["Left", "Left", "shift+Right", "ctrl+v"], "X\nY", "aXzc"),
            ("over everything", ["ctrl+a", "ctrl+v"], "pw\r\nsecond line", "pwz"),
            ("a break first: nothing goes in", ["Left", "Left", "ctrl+v"], "\nY", "azbc"),
            ("a break first, over a selection", ["Left", "Left", "shift+Right", "ctrl+v"],
             "\r\nY", "azc"),
            ("no break", ["Left", "Left", "ctrl+v"], "XY", "aXYzbc"),
            ("only breaks", ["ctrl+v"], "\n\r\n", "abcz"),
            ("Shift+Insert, CR", ["Left", "Left", "shift+Insert"], "X\rY", "aXzbc"),
        ]
        for what, keys, pasted, password in cases:
            with self.subTest(what):
                s.click_password()
                s.key("ctrl+a", "BackSpace")
                s.type("abc")
                set_clipboard(pasted)
                s.key(*keys)
                s.type("z")
                copied = wait_for(lambda: HEX.match(s.copied() or "") and clipboard(),
                                  timeout=10, interval=0.5)
                self.assertTrue(copied, "nothing was copied")
                self.assertEqual(s.reveal(copied)[:2], (0, password))
        # A first line beyond the edit control's first limit of characters
        # (30000) goes in whole. Read from the field itself: Wine takes most of
        # a minute to hand the string of a password that long to X.
        s.click_password()
        s.key("ctrl+a", "BackSpace")
        s.type("abc")
        s.key("Left", "Left")
        set_clipboard("L" * 40000 + "\nY")
        s.key("ctrl+v")
        s.type("z")
        # (The probe's question is answered before keys still queued.)
        expected = "a" + "L" * 40000 + "zbc"
        wait_for(lambda: probe(s, "focus")["text"] == expected, timeout=30, interval=1)
        field = probe(s, "focus")
        self.assertEqual((field["id"], len(field["text"])), ("2", len(expected)))
        self.assertEqual(field["text"], expected)


class WineLanguageTest(unittest.TestCase):
    """Wine gives the programs the user's language from LANG: the window's
    texts (read as Windows keeps them) and the command line's messages come
    from the catalogs inside the executables."""

    def setUp(self):
        # Wine takes its locale from the C library, which needs the locales built.
        self.locales = tempfile.mkdtemp(prefix="velmor-wine-locales-")
        self.addCleanup(shutil.rmtree, self.locales, True)
        for name, source in (("de_DE.UTF-8", "de_DE"), ("ru_RU.UTF-8", "ru_RU")):
            subprocess.run(["localedef", "-i", source, "-f", "UTF-8",
                            os.path.join(self.locales, name)], check=True, capture_output=True,
                           timeout=300)
        self.addCleanup(lambda: run("wineserver", "-k", check=False))

    def test_the_window_and_the_command_line_speak_the_users_language(self):
        cases = [
            ("en_US.UTF-8", ["Usage", "Password", "Encrypted",
                             "Copy Encrypted Password to Clipboard"],
             "velmor-protect: unknown option '-q'"),
            ("de_DE.UTF-8", ["Verwendung", "Passwort", "Verschlüsselt",
                             "Verschlüsseltes Passwort in die Zwischenablage kopieren"],
             "velmor-protect: unbekannte Option „-q“"),
            ("ru_RU.UTF-8", ["Как пользоваться", "Пароль", "Зашифрованная строка",
                             "Скопировать зашифрованный пароль в буфер обмена"],
             "velmor-protect: неизвестный параметр «-q»"),
        ]
        for lang, labels, message in cases:
            with self.subTest(lang=lang):
                run("wineserver", "-k", check=False)
                environment = {"LANG": lang, "LC_ALL": lang, "LOCPATH": self.locales}
                env = dict(os.environ, **environment)
                cli = subprocess.run([os.environ["VELMOR_PROTECT"], "-q"], env=env,
                                     capture_output=True, timeout=120)
                self.assertEqual(cli.returncode, 2)
                self.assertEqual(cli.stderr.decode("utf-8").splitlines()[0], message)
                session = Session(wrapper=["wine"], startup=60, environment=environment,
                                  window_class=os.path.basename(os.environ["VELMOR_APP"]))
                try:
                    session.password_field()

                    def read_texts():
                        texts = subprocess.run(
                            ["wine", os.environ["VELMOR_WINDOW_TEXTS"], "Velmor Password Encrypt"],
                            env=session.env, capture_output=True, timeout=60)
                        return texts.stdout if texts.returncode == 0 else None

                    texts = wait_for(read_texts, timeout=30, interval=1)
                    self.assertIsNotNone(texts, "Windows knows no such window")
                    lines = texts.decode("utf-8").splitlines()
                    for label in labels:
                        self.assertIn(label, lines)
                    x, y, w, h = session.geometry
                    shot = screenshot(f"velmor-wine-{lang}.png")
                    run("convert", shot, "-crop", f"{w}x{h}+{x}+{y}", "+repage",
                        os.path.join(os.environ.get("VELMOR_ARTIFACTS", "/tmp"),
                                     f"velmor-wine-{lang}.png"))
                finally:
                    session.close()

    def test_output_file_errors_in_the_users_language(self):
        folder = tempfile.mkdtemp(prefix="velmor-wine-out-")
        self.addCleanup(shutil.rmtree, folder, True)
        os.mkdir(os.path.join(folder, "sub"))
        cases = [
            # locale, -o, the message's start (the system's reason follows)
            ("de_DE.UTF-8", "missing\\x.txt",
             "velmor-protect: „missing\\x.txt“ kann nicht geschrieben werden: "),
            ("de_DE.UTF-8", "sub", "velmor-protect: „sub“ kann nicht geschrieben werden: es ist ein "
                                   "Ordner"),
            ("ru_RU.UTF-8", "missing\\x.txt", "velmor-protect: не удаётся записать «missing\\x.txt»: "),
        ]
        for lang, name, message in cases:
            with self.subTest(lang=lang, name=name):
                run("wineserver", "-k", check=False)
                env = dict(os.environ, LANG=lang, LC_ALL=lang, LOCPATH=self.locales)
                done = subprocess.run([os.environ["VELMOR_PROTECT"], "protect", "-o", name],
                                      input=b"secret\n", cwd=folder, env=env, capture_output=True,
                                      timeout=120)
                self.assertEqual(done.returncode, 1, done.stderr)
                # The system's reason is UTF-8 like the rest of the message.
                errors = [line for line in done.stderr.decode("utf-8").splitlines()
                          if line.startswith("velmor-protect:")]
                self.assertTrue(errors and errors[0].startswith(message), errors)
                if message.endswith(": "):
                    self.assertGreater(len(errors[0]), len(message), "no reason given")
                self.assertEqual(sorted(os.listdir(folder)), ["sub"], "a file was left")

    def test_the_systems_reason_for_a_file_is_in_the_users_language(self):
        """The C runtime's texts are English only: a file that cannot be read is
        explained in Windows' own words, in the language of the message."""
        folder = tempfile.mkdtemp(prefix="velmor-wine-in-")
        self.addCleanup(shutil.rmtree, folder, True)
        cases = [
            ("de_DE.UTF-8", "velmor-protect: „missing.txt“ kann nicht gelesen werden: "
                            "Datei nicht gefunden"),
            ("ru_RU.UTF-8", "velmor-protect: не удаётся прочитать «missing.txt»: Файл не найден"),
            ("en_US.UTF-8", "velmor-protect: cannot read 'missing.txt': File not found"),
        ]
        for lang, message in cases:
            with self.subTest(lang=lang):
                run("wineserver", "-k", check=False)
                env = dict(os.environ, LANG=lang, LC_ALL=lang, LOCPATH=self.locales)
                done = subprocess.run([os.environ["VELMOR_PROTECT"], "unprotect", "missing.txt"],
                                      cwd=folder, env=env, capture_output=True, timeout=120)
                self.assertEqual(done.returncode, 1, done.stderr)
                errors = [line for line in done.stderr.decode("utf-8").splitlines()
                          if line.startswith("velmor-protect:")]
                self.assertEqual(errors, [message])


class WineOutputFileTest(unittest.TestCase):
    """protect -o with the Windows calls: a new file is written whole, and a
    file that cannot be replaced is left as it was with the reason named."""

    def test_the_output_file_is_written_or_left_as_it_was(self):
        folder = tempfile.mkdtemp(prefix="velmor-wine-out-")
        self.addCleanup(shutil.rmtree, folder, True)
        os.mkdir(os.path.join(folder, "sub"))
        cases = [
            # name, set-up, exit status, message
            ("new.txt", None, 0, ""),
            ("read-only.txt", 0o444, 1, "cannot write 'read-only.txt': Access denied"),
            ("sub", None, 1, "cannot write 'sub': it is a folder"),
            ("missing\\x.txt", None, 1, "cannot write 'missing\\x.txt'"),
        ]
        for name, mode, status, message in cases:
            with self.subTest(name=name):
                path = os.path.join(folder, name)
                if mode is not None:
                    with open(path, "w") as f:
                        f.write("old\n")
                    os.chmod(path, mode)
                done = subprocess.run([os.environ["VELMOR_PROTECT"], "protect", "-o", name],
                                      input=b"secret\n", cwd=folder, capture_output=True,
                                      timeout=120)
                errors = [line for line in done.stderr.decode("utf-8", "replace").splitlines()
                          if line.startswith("velmor-protect:")]
                self.assertEqual(done.returncode, status, errors)
                if status == 0:
                    with open(path) as f:
                        self.assertRegex(f.read().strip(), HEX)
                else:
                    self.assertTrue(errors and errors[0].startswith("velmor-protect: " + message),
                                    errors)
                if mode is not None:
                    with open(path) as f:
                        self.assertEqual(f.read(), "old\n")
                self.assertLessEqual(set(os.listdir(folder)), {"sub", "new.txt", "read-only.txt"},
                                     "no temporary file is left")


# Wine's console on a terminal draws with cursor controls; the text is what
# is left without them.
ESCAPE = re.compile(rb"\x1b(?:\[[0-9;?]*[ -/]*[@-~]|\][^\x07\x1b]*(?:\x07|\x1b\\)|[()][0-9A-Za-z]|[=>])")


def screen_text(raw):
    return ESCAPE.sub(b"", raw).replace(b"\r\r\n", b"\n").replace(b"\r\n", b"\n").decode(
        "utf-8", "replace")


def on_console(args, answers=(), env=None, cwd=None, stdout=None, hang_up=None, timeout=120):
    """Runs `args` with a terminal of 400 columns for Wine's console, as a
    user's window is: what the program writes to the console is drawn there,
    and keys typed there reach ReadConsoleW. `answers` are (prompt, keys): the
    keys are typed once the screen shows the prompt (after the last one).
    With `hang_up`, the terminal is closed once the screen shows that text.
    Returns the exit status and the screen's text."""
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 400, 0, 0))
    process = subprocess.Popen(args, stdin=slave, stdout=slave if stdout is None else stdout,
                               stderr=slave, env=env, cwd=cwd, start_new_session=True)
    os.close(slave)
    raw, pending, seen, ended = b"", list(answers), 0, None
    deadline = time.monotonic() + timeout
    try:
        while master is not None:
            if time.monotonic() > deadline:
                process.kill()
                raise AssertionError("the program did not end; the screen: " + screen_text(raw))
            if select.select([master], [], [], 0.1)[0]:
                try:
                    chunk = os.read(master, 65536)
                except OSError:
                    chunk = b""
                if not chunk:
                    break
                raw += chunk
            shown = screen_text(raw)
            if pending and shown.find(pending[0][0], seen) >= 0:
                seen = shown.find(pending[0][0], seen) + len(pending[0][0])
                time.sleep(0.2)
                os.write(master, pending.pop(0)[1])
            if hang_up is not None and hang_up in shown:
                os.close(master)
                master = None
            # Wine's console itself may hold the terminal a moment longer.
            if process.poll() is not None:
                ended = ended or time.monotonic()
                if time.monotonic() - ended > 1:
                    break
    finally:
        if master is not None:
            os.close(master)
    return process.wait(timeout=timeout), screen_text(raw)


def build_locales(folder, names):
    """Builds the UTF-8 locales `names` (ru_RU, ...) into `folder`: Wine takes
    its locale, and so the code pages, from the C library."""
    for name in names:
        subprocess.run(["localedef", "-i", name, "-f", "UTF-8",
                        os.path.join(folder, name + ".UTF-8")], check=True, capture_output=True,
                       timeout=300)


class WineCommandLineTest(unittest.TestCase):
    """The command line on Windows' own terms: names and text in UTF-16, the
    console read and written as characters and left as it was found."""

    @classmethod
    def setUpClass(cls):
        cls.exe = os.environ["VELMOR_PROTECT_EXE"]
        cls.probe = os.environ["VELMOR_CONSOLE_PROBE"]
        cls.locales = tempfile.mkdtemp(prefix="velmor-wine-locales-")
        build_locales(cls.locales, ["ru_RU"])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.locales, True)

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="velmor-wine-cli-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.addCleanup(lambda: run("wineserver", "-k", check=False))

    def env(self, lang="C.UTF-8"):
        """Wine in `lang`; Wine's helpers keep the locale they started in."""
        run("wineserver", "-k", check=False)
        return dict(os.environ, LANG=lang, LC_ALL=lang, LOCPATH=self.locales)

    def cli(self, *args, data=b"", env=None):
        return subprocess.run(["wine", self.exe, *args], input=data, cwd=self.folder,
                              env=env or os.environ, capture_output=True, timeout=120)

    def path(self, name):
        return os.path.join(self.folder, name)

    def protect(self, password, env=None):
        done = self.cli("protect", data=password, env=env)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout

    def test_a_file_is_reached_by_its_own_name(self):
        """In code page 1252 'Ā' has the look-alike 'A', 'Ж' none, and an emoji
        is outside the Basic Multilingual Plane: each name reaches its own file
        and no other, for -o and for unprotect's file."""
        env = self.env()
        for name, decoy in [("Ā.txt", "A.txt"), ("Ж.txt", "?.txt"), ("\U0001F511.txt", "??.txt"),
                            ("naïve Ā\U0001F511.txt", "naive A??.txt")]:
            with self.subTest(name=name):
                # The look-alike's file, which nothing here may touch ('?' is
                # no file name on Windows; it stands for what the code page
                # makes of the name).
                decoy_file = None if "?" in decoy else self.path(decoy)
                if decoy_file:
                    with open(decoy_file, "w") as f:
                        f.write("old\n")
                done = subprocess.run(["wine", self.exe, "protect", "-o", name], input=b"pw\n",
                                      cwd=self.folder, env=env, capture_output=True, timeout=120)
                self.assertEqual((done.returncode, done.stderr), (0, b""))
                with open(self.path(name)) as f:
                    self.assertRegex(f.read().strip(), HEX)
                opened = subprocess.run(["wine", self.exe, "unprotect", "--reveal", name],
                                        cwd=self.folder, env=env, capture_output=True, timeout=120)
                self.assertEqual((opened.returncode, opened.stdout), (0, b"pw\n"), opened.stderr)
                if decoy_file:
                    with open(decoy_file) as f:
                        self.assertEqual(f.read(), "old\n", "the look-alike's file was replaced")
                    os.remove(decoy_file)
                os.remove(self.path(name))
                self.assertEqual(os.listdir(self.folder), [], "a file was left")

    def test_a_name_that_exists_only_as_its_look_alike_is_missing(self):
        env = self.env()
        with open(self.path("A.txt"), "wb") as f:
            f.write(self.protect(b"pw\n", env))
        os.mkdir(self.path("A"))
        cases = [
            # arguments, the message (names as given)
            (["unprotect", "Ā.txt"], "velmor-protect: cannot read 'Ā.txt': File not found"),
            (["unprotect", "Ж\U0001F511.txt"],
             "velmor-protect: cannot read 'Ж\U0001F511.txt': File not found"),
            (["protect", "-o", "Ā\\x.txt"], "velmor-protect: cannot write 'Ā\\x.txt': "),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                done = subprocess.run(["wine", self.exe, *args], input=b"pw\n", cwd=self.folder,
                                      env=env, capture_output=True, timeout=120)
                self.assertEqual((done.returncode, done.stdout), (1, b""), done.stderr)
                self.assertTrue(done.stderr.decode().startswith(message), done.stderr.decode())
                self.assertEqual(sorted(os.listdir(self.folder)), ["A", "A.txt"])

    def test_the_console_is_left_as_it_was_found(self):
        """The code pages and the input mode after every way out, read by a
        program that runs velmor-protect on its console. Ctrl+C is sent as a
        console event at the hidden prompt (GenerateConsoleCtrlEvent); Wine
        does not deliver Ctrl+Break that way, and a console that closes takes
        its settings with it, so a terminal hung up at the prompt is checked
        for ending the program."""
        env = self.env()
        report = self.path("report.txt")
        with open(self.path("string.txt"), "wb") as f:
            f.write(self.protect(b"pw\n", env))
        cases = [
            # name, probe options, arguments, keys typed, exit status
            ("a usage error", [], ["-q"], [], 2),
            ("a file that cannot be read", [], ["unprotect", "missing.txt"], [], 1),
            ("the store on Windows", [], ["store"], [], 3),
            ("a string that opens", [], ["unprotect", "string.txt"], [], 0),
            ("passwords that differ", [], ["protect"],
             [("Password:", b"one\r"), ("Password again:", b"two\r")], 1),
            ("a password protected", [], ["protect"],
             [("Password:", b"one\r"), ("Password again:", b"one\r")], 0),
            ("Ctrl+C at the prompt", ["--ctrl-c"], ["protect"], [], None),
        ]
        for name, options, args, keys, status in cases:
            with self.subTest(name):
                if os.path.exists(report):
                    os.remove(report)
                _, screen = on_console(["wine", self.probe, "report.txt", *options, self.exe,
                                        *args], keys, env=env, cwd=self.folder)
                with open(report) as f:
                    lines = dict(line.split(" ", 1) for line in f.read().splitlines())
                self.assertEqual(lines["after"], lines["before"], screen)
                if status is not None:
                    self.assertEqual(int(lines["exit"]), status, screen)
                else:
                    self.assertEqual(lines["prompted"], "1", "the program never reached the "
                                     "prompt: " + screen)
        # The terminal hung up at the prompt: the program ends.
        status, screen = on_console(["wine", self.exe, "protect"], env=env, cwd=self.folder,
                                    hang_up="Password:", timeout=60)
        self.assertNotEqual(status, 0, screen)

    def test_the_console_shows_whole_characters(self):
        """Messages, prompts and a revealed password on the console, with
        standard output on the console or on a pipe; on a pipe the output is
        UTF-8, as the man page says."""
        ru = self.env("ru_RU.UTF-8")
        with open(self.path("string.txt"), "wb") as f:
            f.write(self.protect("жук\n".encode(), ru))
        cases = [
            # arguments, keys typed, standard output to a pipe, the screen's lines
            (["-q"], [], False, ["velmor-protect: неизвестный параметр «-q»"]),
            (["-q"], [], True, ["velmor-protect: неизвестный параметр «-q»"]),
            (["unprotect", "--reveal", "string.txt"], [], False, ["жук"]),
            (["unprotect", "string.txt"], [], False,
             ["защищённая строка открывается для этого пользователя"]),
            (["protect"], [("Пароль:", b"a\r"), ("Пароль ещё раз:", b"b\r")], True,
             ["Пароль:", "Пароль ещё раз:", "velmor-protect: пароли не совпадают; ничего не "
                                            "защищено"]),
        ]
        for args, keys, piped, lines in cases:
            with self.subTest(args=args, piped=piped):
                read, write = os.pipe() if piped else (None, None)
                try:
                    _, screen = on_console(["wine", self.exe, *args], keys, env=ru,
                                           cwd=self.folder, stdout=write)
                finally:
                    if piped:
                        os.close(write)
                        os.close(read)
                shown = [line.strip() for line in screen.splitlines()]
                for line in lines:
                    self.assertIn(line, shown)
                self.assertNotIn("\ufffd", screen)
        piped = self.cli("unprotect", "--reveal", "string.txt", env=ru)
        self.assertEqual((piped.returncode, piped.stdout), (0, "жук\n".encode()), piped.stderr)

    def test_a_password_typed_at_the_console_is_whole_characters(self):
        """Typed at the hidden prompt, with standard output on a pipe; Backspace
        takes back a whole character. The string opens to what was typed."""
        cases = [
            ("C.UTF-8", "café\r", "café"),
            ("C.UTF-8", "caféü\x7f\r", "café"),
            ("ru_RU.UTF-8", "жук\r", "жук"),
        ]
        for lang, typed, password in cases:
            with self.subTest(lang=lang, typed=typed):
                env = self.env(lang)
                read, write = os.pipe()
                try:
                    status, screen = on_console(
                        ["wine", self.exe, "protect"],
                        [(":", typed.encode()), (":", typed.encode())], env=env,
                        cwd=self.folder, stdout=write)
                    os.close(write)
                    write = None
                    string = b""
                    while chunk := os.read(read, 65536):
                        string += chunk
                finally:
                    if write is not None:
                        os.close(write)
                    os.close(read)
                self.assertEqual(status, 0, screen)
                self.assertNotIn(password, screen, "the password was shown")
                opened = self.cli("unprotect", "--reveal", data=string, env=env)
                self.assertEqual((opened.returncode, opened.stdout.decode()),
                                 (0, password + "\n"), opened.stderr)

    def test_a_protected_string_typed_at_the_console_opens(self):
        """unprotect asks for the string at the console and reads the line typed
        (the console's echo on: a protected string is no secret), up to its
        first CR or LF."""
        env = self.env()
        string = self.protect(b"tippt\n", env).strip()
        for typed in [string + b"\r", string + b"\rextra\r"]:
            with self.subTest(typed=typed[-8:]):
                status, screen = on_console(["wine", self.exe, "unprotect", "--reveal"],
                                            [(":", typed)], env=env, cwd=self.folder)
                self.assertEqual(status, 0, screen)
                self.assertIn("Protected string:", screen)
                self.assertIn("tippt", screen)

    def test_a_line_ends_at_its_first_cr_or_lf_and_a_byte_order_mark_is_dropped(self):
        env = self.env()
        for data, password in [(b"abc\r\r\n", b"abc"), (b"abc\rdef\n", b"abc"),
                               (b"abc\r", b"abc"), (b"abc\r\n", b"abc")]:
            with self.subTest(data=data):
                string = self.protect(data, env)
                opened = self.cli("unprotect", "--reveal", data=string, env=env)
                self.assertEqual((opened.returncode, opened.stdout), (0, password + b"\n"),
                                 opened.stderr)
        string = self.protect(b"pw\n", env)
        with open(self.path("bom.txt"), "wb") as f:
            f.write(b"\xef\xbb\xbf" + string.replace(b"\n", b"\r\n"))
        for args, data in [(["bom.txt"], b""), ([], b"\xef\xbb\xbf" + string)]:
            with self.subTest(args=args):
                opened = self.cli("unprotect", "--reveal", *args, data=data, env=env)
                self.assertEqual((opened.returncode, opened.stdout), (0, b"pw\n"), opened.stderr)


if __name__ == "__main__":
    unittest.main()
