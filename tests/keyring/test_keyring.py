"""Key stores bound to the login keyring, against a real gnome-keyring-daemon.

Every session here is a D-Bus session of its own (dbus-run-session) running
gnome-keyring's Secret Service, with a HOME, XDG directories and a login
keyring of its own, created and unlocked by a known password given on the
daemon's standard input. Exits 77 (skipped, saying why) where the daemon or
the bus cannot run.
"""

import os
import pty
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

PROTECT = os.environ.get("VELMOR_PROTECT", "")
CONTROL = os.environ.get("VELMOR_KEYRING_CONTROL", "")
KEYRING_TEST = os.environ.get("VELMOR_KEYRING_TEST", "")
DATA = os.environ.get("VELMOR_TEST_DATA", "")
PASSWORD = "correct horse keyring"
SCHEMA = "example.velmor.PasswordEncrypt.WrappingKey"
PLAIN_SIZE, WRAPPED_SIZE = 96, 120
GOLDEN_ID = "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf"


BARE_BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


# Locales for the language tests, built with localedef into a directory
# named by LOCPATH (the machine may have none but C.UTF-8): name -> (source,
# character map).
LOCALES = {"de_DE.UTF-8": ("de_DE", "UTF-8"), "ru_RU.UTF-8": ("ru_RU", "UTF-8"),
           "ru_RU.KOI8-R": ("ru_RU", "KOI8-R")}
_locale_dir = []


def locale_env(locale):
    """The environment that runs a program in `locale`."""
    if not _locale_dir:
        path = tempfile.mkdtemp(prefix="velmor-keyring-locales-")
        _locale_dir.append(path)
        for name, (source, charmap) in LOCALES.items():
            done = subprocess.run(["localedef", "-i", source, "-f", charmap,
                                   os.path.join(path, name)], capture_output=True, timeout=600)
            if not os.path.isfile(os.path.join(path, name, "LC_CTYPE")):
                raise AssertionError("localedef failed for %s: %s" % (name, done.stderr))
    return {"LC_ALL": locale, "LOCPATH": _locale_dir[0]}


def tearDownModule():
    for path in _locale_dir:
        shutil.rmtree(path, ignore_errors=True)


def read_files(directory):
    files = {}
    for name in os.listdir(directory):
        with open(os.path.join(directory, name), "rb") as f:
            files[name] = f.read()
    return files


def base_env(root):
    env = {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "LANG": "C.UTF-8",
        "HOME": os.path.join(root, "home"),
        "XDG_DATA_HOME": os.path.join(root, "home", ".local", "share"),
        "XDG_CONFIG_HOME": os.path.join(root, "home", ".config"),
        "XDG_CACHE_HOME": os.path.join(root, "home", ".cache"),
        "XDG_RUNTIME_DIR": os.path.join(root, "run"),
        "VELMOR_TEST_KEYRING": "1",
    }
    for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
        if name in os.environ:
            env[name] = os.environ[name]
    os.makedirs(env["HOME"], mode=0o700, exist_ok=True)
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    return env


class Session:
    """A session bus in a home of its own; with `keyring`, gnome-keyring's
    Secret Service on it, its login keyring unlocked by PASSWORD."""

    def __init__(self, root, keyring=True, unlock=True, activatable=True):
        """Without `unlock`, the login keyring the home holds stays locked, as
        after an automatic login; without `activatable`, the bus cannot start
        a Secret Service, and the daemon can be stopped without ending it."""
        self.root = root
        self.args = (keyring, unlock, activatable)
        self.env = base_env(root)
        address = os.path.join(root, "bus-address")
        if os.path.exists(address):
            os.unlink(address)
        daemon = ("gnome-keyring-daemon %s--components=secrets --foreground"
                  % ("--unlock " if unlock else "") if keyring else "sleep 100000")
        daemon = ("exec " if activatable else "") + daemon + ("" if activatable else
                                                              "; exec sleep 100000")
        config = []
        if not keyring or not activatable:
            # A bus that knows no services to start: the system's session
            # bus would start a Secret Service on the first question.
            config_file = os.path.join(root, "session.conf")
            with open(config_file, "w") as f:
                f.write(BARE_BUS_CONFIG)
            config = ["--config-file=" + config_file]
        self.log = open(os.path.join(root, "session.log"), "wb")
        self.proc = subprocess.Popen(
            ["dbus-run-session", *config, "--", "sh", "-c",
             'echo "$DBUS_SESSION_BUS_ADDRESS" > "$0.tmp" && mv "$0.tmp" "$0"; ' + daemon,
             address],
            env=self.env, stdin=subprocess.PIPE, stdout=self.log, stderr=self.log,
            start_new_session=True)
        if unlock:
            self.proc.stdin.write(PASSWORD.encode())
        self.proc.stdin.close()
        deadline = time.monotonic() + 20
        while not os.path.exists(address):
            if time.monotonic() > deadline or self.proc.poll() is not None:
                self.close()
                raise RuntimeError("the session bus did not start: " + self.log_text())
            time.sleep(0.05)
        with open(address) as f:
            self.env["DBUS_SESSION_BUS_ADDRESS"] = f.read().strip()
        while keyring and self.control("ready").returncode != 0:
            if time.monotonic() > deadline:
                self.close()
                raise RuntimeError("the keyring daemon did not start: " + self.log_text())
            time.sleep(0.1)

    def log_text(self):
        with open(os.path.join(self.root, "session.log"), "rb") as f:
            return f.read().decode(errors="replace")

    def run(self, args, stdin=b"", env=None, timeout=60):
        return subprocess.run(args, input=stdin, capture_output=True, timeout=timeout,
                              env=dict(self.env, **(env or {})))

    def protect(self, *args, stdin=b"", env=None, timeout=60):
        return self.run([PROTECT, *args], stdin=stdin, env=env, timeout=timeout)

    def control(self, command, stdin=b""):
        return self.run([CONTROL, command], stdin=stdin)

    def keyring_daemon(self):
        """The pid of this session's gnome-keyring-daemon."""
        for entry in os.listdir("/proc"):
            try:
                with open("/proc/%s/stat" % entry) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                with open("/proc/%s/comm" % entry) as f:
                    name = f.read().strip()
            except (OSError, IndexError):
                continue
            if int(fields[2]) == self.proc.pid and name.startswith("gnome-keyring"):
                return int(entry)
        raise AssertionError("no keyring daemon in this session")

    def restart(self, **changes):
        """The same home in a new session: the daemon starts afresh."""
        self.close()
        keyring, unlock, activatable = self.args
        self.__init__(self.root, **dict(dict(keyring=keyring, unlock=unlock,
                                             activatable=activatable), **changes))

    def items(self):
        """How many wrapping keys the keyring holds. Under load the daemon can
        answer for a moment that it has no default collection, between two
        questions with nothing asked of it in between; the question is put
        again for up to five seconds, and each such moment is said."""
        deadline = time.monotonic() + 5
        while True:
            done = self.control("count")
            if done.returncode == 0 or b"no default collection" not in done.stderr or \
                    time.monotonic() > deadline:
                break
            print("keyring: the daemon had no default collection for a moment",
                  file=sys.stderr)
            time.sleep(0.1)
        assert done.returncode == 0, done.stderr
        return int(done.stdout)

    def close(self):
        try:
            os.killpg(self.proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        self.proc.wait(timeout=20)
        self.log.close()


def resume(pid):
    """Lets a stopped process go on; one the session's end took already is
    left (cleanups run after tearDown, which ends the sessions)."""
    try:
        os.kill(pid, signal.SIGCONT)
    except ProcessLookupError:
        pass


def no_bus_env(root):
    """An environment with no session bus at all."""
    env = base_env(root)
    return env


def missing():
    for tool in ("dbus-run-session", "dbus-daemon", "dbus-monitor", "gnome-keyring-daemon"):
        if shutil.which(tool) is None:
            return tool + " is not installed (scripts/install-deps.sh installs it)"
    for name, path in (("VELMOR_PROTECT", PROTECT), ("VELMOR_KEYRING_CONTROL", CONTROL),
                       ("VELMOR_KEYRING_TEST", KEYRING_TEST)):
        if not os.access(path, os.X_OK):
            return name + " does not name a built program"
    root = tempfile.mkdtemp(prefix="velmor-keyring-probe-")
    try:
        Session(root).close()
    except (RuntimeError, OSError, subprocess.SubprocessError) as error:
        return "the keyring daemon cannot run here: %s" % error
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return None


def golden_strings():
    """The committed golden strings that open without entropy."""
    strings = []
    with open(os.path.join(DATA, "golden", "blobs.txt")) as f:
        for line in f:
            fields = line.split()
            if fields and not line.startswith("#") and fields[1] == "opens" and fields[2] == "-":
                strings.append(fields[5])
    return strings


class StoreTestCase(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="velmor-keyring-")
        self.sessions = []

    def tearDown(self):
        for session in self.sessions:
            session.close()
        shutil.rmtree(self.root, ignore_errors=True)

    def session(self, name, keyring=True, **options):
        root = os.path.join(self.root, name)
        os.makedirs(root)
        session = Session(root, keyring, **options)
        self.sessions.append(session)
        return session

    @staticmethod
    def store(env):
        return os.path.join(env["XDG_DATA_HOME"], "velmor", "protect")

    def make_string(self, session, password=b"hunter2", env=None):
        done = session.protect("protect", stdin=password + b"\n", env=env)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout.decode().strip()

    def opens(self, session, string, env=None):
        done = session.protect("unprotect", stdin=string.encode() + b"\n", env=env)
        return done.returncode == 0, done.stderr.decode()

    def kind(self, env):
        """'bound', 'plain', or a description of a store that is neither."""
        store = self.store(env)
        names = sorted(os.listdir(store))
        keys = [n for n in names if len(n) == 32]
        sizes = {os.path.getsize(os.path.join(store, n)) for n in keys}
        rest = sorted(set(names) - set(keys))
        if sizes == {WRAPPED_SIZE} and rest == ["login-keyring", "preferred"]:
            return "bound", len(keys)
        if sizes == {PLAIN_SIZE} and rest == ["preferred"]:
            return "plain", len(keys)
        return "neither: %s %s" % (names, sizes), len(keys)

    def enter(self, session, state):
        """Puts the keyring of `session` in one of KEYRING_STATES."""
        if state == "locked since start":
            session.restart(unlock=False)
        elif state in ("locked after unlock", "item deleted", "collection replaced"):
            command = {"locked after unlock": "lock", "item deleted": "delete",
                       "collection replaced": "replace"}[state]
            done = session.control(command, PASSWORD.encode())
            self.assertEqual(done.returncode, 0, done.stderr)
        elif state == "daemon gone":
            daemon = session.keyring_daemon()
            os.kill(daemon, signal.SIGKILL)
            while os.path.exists("/proc/%d" % daemon) and session.control("ready").returncode == 0:
                time.sleep(0.05)
        elif state == "daemon hung":
            daemon = session.keyring_daemon()
            os.kill(daemon, signal.SIGSTOP)
            self.addCleanup(resume, daemon)

    def install_golden_key(self, env):
        store = self.store(env)
        os.makedirs(store, mode=0o700, exist_ok=True)
        for path in (env["XDG_DATA_HOME"], os.path.dirname(store), store):
            os.chmod(path, 0o700)
        with open(os.path.join(DATA, "golden", "key.hex")) as f:
            key = bytes.fromhex(f.read().strip())
        path = os.path.join(store, GOLDEN_ID)
        with open(path, "wb") as f:
            f.write(key)
        os.chmod(path, 0o600)


class LoginBoundStoreTest(StoreTestCase):
    def test_a_new_store_is_bound_and_opens_nothing_without_its_keyring(self):
        first = self.session("first")
        string = self.make_string(first)
        self.assertEqual(self.kind(first.env), ("bound", 1))
        self.assertEqual(first.items(), 1)
        report = first.protect("store")
        self.assertEqual(report.returncode, 0, report.stderr)
        self.assertIn(b"kind: bound to the login keyring", report.stdout)
        self.assertIn(b"preferred", report.stdout)
        self.assertIn(b": present", report.stdout)
        self.assertEqual(self.opens(first, string), (True, ""))
        # The store alone, in another home: with another keyring (the same
        # password) and with none at all.
        other = self.session("other")
        shutil.copytree(os.path.join(first.env["XDG_DATA_HOME"], "velmor"),
                        os.path.join(other.env["XDG_DATA_HOME"], "velmor"), symlinks=True)
        opened, why = self.opens(other, string)
        self.assertFalse(opened)
        self.assertIn("the login keyring holds no key for the key store", why)
        nobus = no_bus_env(os.path.join(self.root, "nobus"))
        shutil.copytree(os.path.join(first.env["XDG_DATA_HOME"], "velmor"),
                        os.path.join(nobus["XDG_DATA_HOME"], "velmor"), symlinks=True)
        done = subprocess.run([PROTECT, "unprotect"], input=string.encode(), env=nobus,
                              capture_output=True, timeout=60)
        self.assertEqual(done.returncode, 1)
        self.assertIn(b"there is no session bus", done.stderr)
        # Nor does it protect there: nothing is made in its place.
        done = subprocess.run([PROTECT, "protect"], input=b"x\n", env=nobus,
                              capture_output=True, timeout=60)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(self.kind(nobus), ("bound", 1))

    def test_a_locked_keyring_fails_promptly_without_a_prompt_then_works_once_unlocked(self):
        session = self.session("locked")
        string = self.make_string(session)
        self.assertEqual(session.control("lock").returncode, 0)
        monitor_log = os.path.join(self.root, "monitor.log")
        with open(monitor_log, "wb") as log:
            monitor = subprocess.Popen(
                ["dbus-monitor", "--address", session.env["DBUS_SESSION_BUS_ADDRESS"],
                 "type='method_call',interface='org.freedesktop.Secret.Prompt'",
                 "type='method_call',member='Unlock'",
                 "type='method_call',member='SearchItems'"],
                stdout=log, stderr=subprocess.STDOUT)
            time.sleep(0.5)
            outcomes = []
            for args, stdin in ((["protect"], b"new\n"), (["unprotect"], string.encode()),
                                (["store", "--unbind-from-login"], b"")):
                started = time.monotonic()
                done = session.protect(*args, stdin=stdin, timeout=30)
                outcomes.append((args, done.returncode, time.monotonic() - started,
                                 done.stderr.decode()))
            time.sleep(0.5)
            monitor.terminate()
            monitor.wait()
        with open(monitor_log, "rb") as f:
            seen = f.read().decode(errors="replace")
        for args, code, seconds, why in outcomes:
            with self.subTest(args=args):
                self.assertEqual(code, 1)
                self.assertIn("the login keyring is locked", why)
                self.assertLess(seconds, 5)
        # The monitor saw the store's searches, and nothing asked to unlock.
        self.assertIn("member=SearchItems", seen)
        self.assertNotIn("member=Prompt", seen)
        self.assertNotIn("member=Unlock", seen)
        self.assertEqual(self.kind(session.env), ("bound", 1))
        self.assertEqual(session.control("unlock", PASSWORD.encode()).returncode, 0)
        self.assertEqual(self.opens(session, string), (True, ""))
        self.make_string(session, b"after unlocking")

    def test_the_keyring_speaks_the_users_language_and_its_item_stays_found(self):
        session = self.session("language")
        self.make_string(session)
        store = self.store(session.env)
        with open(os.path.join(store, "login-keyring")) as f:
            store_id = f.read().strip()
        label = "Velmor Password Encrypt: wrapping key of the key store " + store
        locked = {"de": "der Anmeldeschlüsselbund ist gesperrt; entsperren Sie ihn (zum Beispiel "
                        "durch erneutes Anmelden oder mit der Schlüsselbundverwaltung der "
                        "Arbeitsumgebung) und versuchen Sie es erneut",
                  "ru": "связка ключей входа заблокирована; разблокируйте её (например, войдя в "
                        "систему заново или в диспетчере связок ключей рабочего стола) и "
                        "повторите попытку"}
        report = ("вид: хранилище привязано к связке ключей входа (id хранилища %s); файлы ключей "
                  "содержат ключи только в обёрнутом виде\nключ обёртки: запись связки ключей входа «%s» "
                  "(схема %s, store=%s): " % (store_id, label, SCHEMA, store_id))
        cases = [
            # (locked, locale, arguments, exit code, what standard output holds, standard error)
            (False, "ru_RU.UTF-8", ["store"], 0, report + "имеется\n", ""),
            (True, "ru_RU.UTF-8", ["store"], 0, report + "имеется (связка ключей заблокирована)\n",
             ""),
            (True, "de_DE.UTF-8", ["store", "--unbind-from-login"], 1, "",
             "velmor-protect: der Schlüsselspeicher kann nicht vom Anmeldeschlüsselbund gelöst "
             "werden: " + locked["de"] + "\n"),
            (True, "ru_RU.KOI8-R", ["store", "--unbind-from-login"], 1, "",
             "velmor-protect: не удаётся отвязать хранилище ключей от связки ключей входа: "
             + locked["ru"] + "\n"),
            (True, "ru_RU.KOI8-R", ["unprotect"], 1, "", locked["ru"] + "\n"),
            # Unlocked, the conversion in German finds the item by its English label and
            # deletes it.
            (False, "de_DE.UTF-8", ["store", "--unbind-from-login"], 0,
             "der Schlüsselspeicher %s ist nicht mehr an den Anmeldeschlüsselbund gebunden: sein "
             "1 Schlüssel wird nur durch die Zugriffsrechte der Dateien geschützt\n" % store, ""),
        ]
        string = self.make_string(session)
        for lock, locale, args, code, out, error in cases:
            with self.subTest(locked=lock, locale=locale, args=args):
                command = "lock" if lock else "unlock"
                self.assertEqual(session.control(command, PASSWORD.encode()).returncode, 0)
                done = session.protect(*args, stdin=string.encode() + b"\n",
                                       env=locale_env(locale))
                charmap = locale.split(".")[1]
                self.assertEqual(done.returncode, code, done.stderr)
                self.assertIn(out.encode(charmap), done.stdout,
                              done.stdout.decode(charmap, "replace"))
                self.assertTrue(done.stderr.endswith(error.encode(charmap)),
                                done.stderr.decode(charmap, "replace"))
        self.assertEqual((session.items(), self.kind(session.env)), (0, ("plain", 1)))

    def test_a_keyring_that_does_not_answer_fails_in_seconds(self):
        session = self.session("stopped")
        string = self.make_string(session)
        daemon = session.keyring_daemon()
        os.kill(daemon, signal.SIGSTOP)
        try:
            started = time.monotonic()
            opened, why = self.opens(session, string)
            seconds = time.monotonic() - started
        finally:
            os.kill(daemon, signal.SIGCONT)
        self.assertFalse(opened)
        self.assertIn("the login keyring does not answer", why)
        self.assertLess(seconds, 15)
        self.assertEqual(self.opens(session, string), (True, ""))

    def test_without_a_secret_service_the_store_is_as_before(self):
        bus_only = self.session("bus-only", keyring=False)
        nobus = no_bus_env(os.path.join(self.root, "nobus"))
        for name, env in (("no Secret Service", bus_only.env), ("no session bus", nobus)):
            with self.subTest(name):
                run = lambda *args, stdin=b"": subprocess.run(  # noqa: E731
                    [PROTECT, *args], input=stdin, env=env, capture_output=True, timeout=60)
                string = run("protect", stdin=b"hunter2\n").stdout.strip()
                self.assertEqual(self.kind(env), ("plain", 1))
                self.assertEqual(run("unprotect", stdin=string).returncode, 0)
                report = run("store")
                self.assertEqual(report.returncode, 0, report.stderr)
                self.assertIn(b"kind: not bound to a login keyring", report.stdout)
                self.assertIn(b"no Secret Service" if name == "no Secret Service"
                              else b"there is no session bus", report.stdout)
                before = read_files(self.store(env))
                done = run("store", "--bind-to-login")
                self.assertEqual(done.returncode, 1)
                self.assertIn(b"cannot bind the key store to the login keyring", done.stderr)
                self.assertEqual(before, read_files(self.store(env)))

    def test_only_a_new_store_is_bound_never_one_that_holds_keys(self):
        session = self.session("existing")
        made_before = {"XDG_DATA_HOME": os.path.join(self.root, "made-before")}
        self.install_golden_key(made_before)
        strings = golden_strings()
        self.assertGreaterEqual(len(strings), 3)
        strings.append(self.make_string(session, env=made_before))
        self.assertEqual(self.kind(made_before), ("plain", 2))
        for string in strings:
            self.assertEqual(self.opens(session, string, env=made_before), (True, ""))
        self.assertEqual(session.items(), 0)
        # The same session's first use of an empty store binds it.
        self.make_string(session)
        self.assertEqual(self.kind(session.env), ("bound", 1))
        self.assertEqual(session.items(), 1)

    def test_a_first_use_stopped_midway_is_finished_by_the_next_with_one_item(self):
        for step in ("first-use-binding-written", "first-use-item-created"):
            with self.subTest(step=step):
                session = self.session(step)
                done = session.protect("protect", stdin=b"x\n",
                                       env={"VELMOR_TEST_STOP_AT": step})
                self.assertEqual(done.returncode, -signal.SIGKILL,
                                 "never reached %s: %s" % (step, done.stderr))
                string = self.make_string(session)
                self.assertEqual(self.kind(session.env), ("bound", 1))
                self.assertEqual(session.items(), 1)
                self.assertEqual(self.opens(session, string), (True, ""))

    def test_store_paths_of_any_bytes_are_bound_without_complaint(self):
        session = self.session("paths")
        for name in (b"d\xffata", "dätä with spaces".encode(), b"quote'\"and\\", b"line\nbreak"):
            with self.subTest(name=name):
                data = {"XDG_DATA_HOME": os.fsdecode(os.path.join(os.fsencode(self.root), name))}
                done = session.protect("protect", stdin=b"hunter2\n", env=data)
                self.assertEqual((done.returncode, done.stderr), (0, b""))
                self.assertEqual(self.kind(data), ("bound", 1))
                report = session.protect("store", env=data)
                self.assertEqual((report.returncode, report.stderr), (0, b""))
                self.assertIn(b": present", report.stdout)
                self.assertEqual(self.opens(session, done.stdout.decode().strip(), env=data),
                                 (True, ""))

    def test_the_race_of_first_uses_makes_one_key(self):
        session = self.session("race")
        done = session.run([KEYRING_TEST, "--gtest_filter=*Racing*"], timeout=300)
        sys.stdout.write(done.stdout.decode(errors="replace"))
        self.assertEqual(done.returncode, 0, done.stdout.decode(errors="replace")[-3000:])
        self.assertEqual(session.items(), 1)

    def test_in_process_conversion_and_wrapped_files(self):
        for test in ("*Conversion*", "*ChangedByte*"):
            with self.subTest(test):
                session = self.session(test.strip("*"))
                done = session.run([KEYRING_TEST, "--gtest_filter=" + test], timeout=300)
                self.assertEqual(done.returncode, 0,
                                 done.stdout.decode(errors="replace")[-3000:])


LOCKED = "the login keyring is locked"
NO_SERVICE = "no Secret Service runs on the session bus"
NO_ANSWER = "the login keyring does not answer"
START_OVER = "'velmor-protect store --start-over'"
LOST = "the login keyring holds no key for the key store"


def outcomes_of_lost_keyring():
    """What every command does once the keyring has lost a bound store's key."""
    return [
        ("store", 1, ": missing\n", "the login keyring no longer holds the key of the key store"),
        ("store", 1, "", START_OVER),
        ("unprotect", 1, "", "cannot open the protected string: cannot open the key "),
        ("unprotect", 1, "", LOST),
        ("protect", 1, "", START_OVER),
        ("bind", 0, "is now bound to the login keyring", ""),
        ("unbind", 1, "", "cannot unbind the key store from the login keyring: " + LOST),
        ("unbind", 1, "", START_OVER),
        ("start-over", 0, "the next protection makes a new store", ""),
        ("new store", 0, "kind it will have: bound to the login keyring\n", ""),
        ("new protect", 0, "", ""),
        ("new store after", 0, ": present\n", ""),
    ]


def outcomes_of_unusable_keyring(why, new_kind, new_protect):
    """What every command does while the keyring cannot give the key: `why`."""
    return [
        ("store", 0, ": cannot be checked: " + why, ""),
        ("unprotect", 1, "", "cannot open the protected string: cannot open the key "),
        ("unprotect", 1, "", why),
        ("protect", 1, "", "cannot protect the password: "),
        ("protect", 1, "", why),
        ("bind", 1, "", "cannot bind the key store to the login keyring: " + why),
        ("unbind", 1, "", "cannot unbind the key store from the login keyring: " + why),
        ("start-over", 1, "", "cannot start over: " + why),
        ("new store", 0, new_kind, ""),
        ("new protect", *new_protect),
    ]


# The states of the login keyring, each with what every command does in it:
# (command, exit status, what standard output holds, what standard error holds).
KEYRING_STATES = {
    "unlocked": [
        ("store", 0, ": present\n", ""),
        ("unprotect", 0, "the protected string opens for this user", ""),
        ("protect", 0, "", ""),
        ("bind", 0, "is now bound to the login keyring", ""),
        ("unbind", 0, "is no longer bound to the login keyring", ""),
        ("start-over", 1, "", "is not bound to a login keyring"),
        ("new store", 0, "kind it will have: bound to the login keyring\n", ""),
        ("new protect", 0, "", ""),
        ("new store after", 0, ": present\n", ""),
    ],
    "locked since start": outcomes_of_unusable_keyring(
        LOCKED, "kind it will have: bound to the login keyring; until it is unlocked the first "
        "protection is refused: " + LOCKED, (1, "", "cannot make the key store ")) + [
        ("new store after", 0, "(not made yet; the first protection makes it)\nkind it will "
         "have: bound to the login keyring; until it is unlocked the first protection is "
         "refused", ""),
        ("empty store", 0, "(empty; the first protection makes its first key)\nkind it will "
         "have: bound to the login keyring; until it is unlocked the first protection is "
         "refused", "")],
    "locked after unlock": [
        ("store", 0, ": present, locked\n", ""),
        *outcomes_of_unusable_keyring(
            LOCKED, "kind it will have: bound to the login keyring; until it is unlocked the "
            "first protection is refused: " + LOCKED, (1, "", "cannot make the key store "))[1:],
        ("new store after", 0, "(not made yet; the first protection makes it)", ""),
        ("empty store", 0, "(empty; the first protection makes its first key)\nkind it will "
         "have: bound to the login keyring; until it is unlocked", "")],
    "item deleted": outcomes_of_lost_keyring(),
    "collection replaced": outcomes_of_lost_keyring(),
    "daemon gone": outcomes_of_unusable_keyring(
        NO_SERVICE, "kind it will have: not bound to a login keyring (" + NO_SERVICE, (0, "", ""))
    + [("new store after", 0, "kind: not bound to a login keyring", "")],
    "daemon hung": outcomes_of_unusable_keyring(
        NO_ANSWER, "kind it will have: not known while the login keyring cannot be asked; until "
        "then the first protection is refused: " + NO_ANSWER,
        (1, "", "cannot tell whether the login keyring can keep its key: " + NO_ANSWER)) + [
        ("new store after", 0, "(not made yet; the first protection makes it)", ""),
        ("empty store", 0, "(empty; the first protection makes its first key)\nkind it will "
         "have: not known while the login keyring cannot be asked", "")],
}


class KeyringStateTest(StoreTestCase):
    """Every command in every state of the login keyring says what is true:
    a test for each state (test_every_command_while_the_keyring_is_<state>),
    made below, so that the states can be run side by side."""

    def check_state(self, state, outcomes):
        session = self.session(state.replace(" ", "-"), activatable=state != "daemon gone")
        bound = {"XDG_DATA_HOME": session.env["XDG_DATA_HOME"]}
        plain = {"XDG_DATA_HOME": os.path.join(self.root, state + " plain")}
        fresh = {"XDG_DATA_HOME": os.path.join(self.root, state + " new")}
        # A store whose first key was refused (the window leaves its directory).
        empty = {"XDG_DATA_HOME": os.path.join(self.root, state + " empty")}
        os.makedirs(self.store(empty), mode=0o700)
        for path in (empty["XDG_DATA_HOME"], os.path.dirname(self.store(empty))):
            os.chmod(path, 0o700)
        string = self.make_string(session)
        self.make_string(session, env=plain)
        done = session.protect("store", "--unbind-from-login", env=plain)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.kind(plain), ("plain", 1))
        before = read_files(self.store(bound))
        self.enter(session, state)
        commands = {
            "store": (["store"], b"", bound),
            "unprotect": (["unprotect"], string.encode() + b"\n", bound),
            "protect": (["protect"], b"new\n", bound),
            "bind": (["store", "--bind-to-login"], b"", plain),
            "unbind": (["store", "--unbind-from-login"], b"", bound),
            "start-over": (["store", "--start-over"], b"", bound),
            "new store": (["store"], b"", fresh),
            "new protect": (["protect"], b"new\n", fresh),
            "new store after": (["store"], b"", fresh),
            "empty store": (["store"], b"", empty),
        }
        seen = {}
        for command, code, out, error in outcomes:
            args, stdin, env = commands[command]
            if command not in seen:
                files = read_files(self.store(env)) if os.path.isdir(self.store(env)) else None
                seen[command] = session.protect(*args, stdin=stdin, env=env, timeout=60), files
            done, files = seen[command]
            with self.subTest(state=state, command=command, expected=out or error):
                self.assertEqual(done.returncode, code, done.stderr)
                self.assertIn(out, done.stdout.decode(), done.stderr)
                self.assertIn(error, done.stderr.decode())
                if code != 0 and files is not None:
                    # A refusal changes nothing.
                    self.assertEqual(read_files(self.store(env)), files)
        if state in ("item deleted", "collection replaced"):
            # Set aside beside the new store, whole; the old strings stay unopenable.
            velmor = os.path.dirname(self.store(bound))
            aside = [n for n in os.listdir(velmor) if n.startswith("protect.set-aside-")]
            self.assertEqual(len(aside), 1, os.listdir(velmor))
            self.assertEqual(read_files(os.path.join(velmor, aside[0])), before)
            new = self.make_string(session)
            self.assertEqual(self.kind(bound), ("bound", 1))
            self.assertEqual(self.opens(session, new), (True, ""))
            self.assertFalse(self.opens(session, string)[0])

    def test_a_leftover_item_stays_named_until_a_keyring_locked_since_start_is_unlocked(self):
        session = self.session("leftover")
        self.make_string(session)
        done = session.protect("store", "--unbind-from-login",
                               env={"VELMOR_TEST_STOP_AT": "exchanged"})
        self.assertEqual(done.returncode, -signal.SIGKILL, done.stderr)
        leftover = os.path.join(os.path.dirname(self.store(session.env)), ".protect-convert")
        session.restart(unlock=False)
        report = session.protect("store")
        self.assertEqual(report.returncode, 0, report.stderr)
        self.assertIn("it cannot be removed yet: cannot remove what an interrupted conversion "
                      "left in %s: %s" % (leftover, LOCKED), report.stdout.decode())
        self.assertTrue(os.path.isdir(leftover))
        self.assertEqual(session.control("unlock", PASSWORD.encode()).returncode, 0)
        self.assertEqual(session.items(), 1)
        report = session.protect("store")
        self.assertIn("removed what an interrupted conversion left", report.stdout.decode())
        self.assertEqual((session.items(), os.path.exists(leftover)), (0, False))

    def test_a_refused_protection_asks_for_nothing_at_a_terminal(self):
        session = self.session("terminal")
        self.make_string(session)
        self.assertEqual(session.control("lock").returncode, 0)
        pid, fd = pty.fork()
        if pid == 0:
            os.execve(PROTECT, [PROTECT, "protect"], session.env)
        said = b""
        while True:
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                break
            if not chunk:
                break
            said += chunk
            if b"Password" in said:
                os.write(fd, b"typed\n")
        _, status = os.waitpid(pid, 0)
        os.close(fd)
        self.assertEqual(os.waitstatus_to_exitcode(status), 1, said)
        self.assertNotIn(b"Password", said)
        self.assertIn(LOCKED.encode(), said)

    def test_unbinding_with_the_store_path_spelled_otherwise_deletes_its_item(self):
        session = self.session("spellings")
        real = os.path.join(self.root, "real")
        os.makedirs(os.path.join(real, "inner"), mode=0o700)
        os.symlink(real, os.path.join(self.root, "link"))
        link = os.path.join(self.root, "link")
        spellings = [
            ("a trailing slash", real, real + "/"),
            ("a double slash", real, real.replace("/real", "//real")),
            ("a dot-dot", real, os.path.join(real, "inner", "..")),
            ("a dot", real, os.path.join(real, ".")),
            ("a link to it", real, link),
            ("the link it was made through", link, real),
        ]
        for name, made, unbound in spellings:
            with self.subTest(name):
                shutil.rmtree(os.path.join(real, "velmor"), ignore_errors=True)
                self.make_string(session, env={"XDG_DATA_HOME": made})
                self.assertEqual(session.items(), 1)
                done = session.protect("store", "--unbind-from-login",
                                       env={"XDG_DATA_HOME": unbound})
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual((session.items(), self.kind({"XDG_DATA_HOME": real})),
                                 (0, ("plain", 1)))


def every_command_in(state):
    def test(self):
        self.check_state(state, KEYRING_STATES[state])
    test.__doc__ = "Every command while the login keyring is %s." % state
    return test


for _state in KEYRING_STATES:
    setattr(KeyringStateTest, "test_every_command_while_the_keyring_is_" + _state.replace(" ", "_"),
            every_command_in(_state))


@unittest.skipUnless(os.environ.get("DISPLAY") and os.access(os.environ.get("VELMOR_APP", ""),
                                                             os.X_OK),
                     "needs an X display and VELMOR_APP")
class WindowTest(StoreTestCase):
    def test_the_window_fails_while_the_keyring_is_locked_and_works_once_unlocked(self):
        sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                                        "support"))
        import desktop
        keyring = self.session("window")
        saved = os.environ.get("DBUS_SESSION_BUS_ADDRESS")
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = keyring.env["DBUS_SESSION_BUS_ADDRESS"]
        try:
            window = desktop.Session()
        finally:
            if saved is None:
                del os.environ["DBUS_SESSION_BUS_ADDRESS"]
            else:
                os.environ["DBUS_SESSION_BUS_ADDRESS"] = saved
        self.addCleanup(window.close)
        data = {"XDG_DATA_HOME": window.data}
        self.make_string(keyring, env=data)
        self.assertEqual(self.kind(data)[0], "bound")
        self.assertEqual(keyring.control("lock").returncode, 0)
        window.click_password()
        window.type("a")
        self.assertTrue(window.copies_nothing(), "a locked keyring gives no string")
        self.assertEqual(keyring.control("unlock", PASSWORD.encode()).returncode, 0)
        window.click_password()
        window.type("b")
        self.assertEqual(window.reveal(window.copied())[:2], (0, "ab"))
        # The key is kept once read: locking the keyring again does not stop
        # the next keystrokes.
        self.assertEqual(keyring.control("lock").returncode, 0)
        window.click_password()
        window.type("c")
        self.assertRegex(window.copied(), r"^(?:[0-9a-f]{2})+$")


    def window_with_keyring(self, keyring):
        """The window, on the bus of `keyring`'s session."""
        sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                                        "support"))
        import desktop
        saved = os.environ.get("DBUS_SESSION_BUS_ADDRESS")
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = keyring.env["DBUS_SESSION_BUS_ADDRESS"]
        try:
            window = desktop.Session()
        finally:
            if saved is None:
                del os.environ["DBUS_SESSION_BUS_ADDRESS"]
            else:
                os.environ["DBUS_SESSION_BUS_ADDRESS"] = saved
        self.addCleanup(window.close)
        return window

    def test_the_window_notices_what_happens_to_the_keyring_while_it_runs(self):
        # (state entered while the window holds the key, whether it still protects)
        cases = [("item deleted", False), ("collection replaced", False), ("daemon gone", False),
                 ("locked after unlock", True), ("daemon hung", True)]
        for state, protects in cases:
            with self.subTest(state=state):
                keyring = self.session("window " + state, activatable=state != "daemon gone")
                window = self.window_with_keyring(keyring)
                data = {"XDG_DATA_HOME": window.data}
                self.make_string(keyring, env=data)
                self.assertEqual(self.kind(data)[0], "bound")
                window.click_password()
                window.type("a")
                self.assertEqual(window.reveal(window.copied())[:2], (0, "a"))
                self.enter(keyring, state)
                started = time.monotonic()
                window.click_password()
                window.type("b")
                if protects:
                    # The key read before serves, without a question to the keyring.
                    self.assertRegex(window.copied(), r"^(?:[0-9a-f]{2})+$")
                    self.assertLess(time.monotonic() - started, 4)
                else:
                    self.assertTrue(window.copies_nothing(),
                                    "the window protected with a key its keyring lost")
                if state == "daemon hung":
                    os.kill(keyring.keyring_daemon(), signal.SIGCONT)


# Where each conversion can be stopped, in order, and whether the store is
# converted by then.
BIND_STEPS = ["read", "directory-made", "binding-written", "item-created", "key-written-1",
              "key-written-2", "built", "before-exchange", "exchanged", "old-removed"]
UNBIND_STEPS = ["read", "directory-made", "key-written-1", "key-written-2", "built",
                "before-exchange", "exchanged", "leftover-item-deleted", "old-removed"]


class ConversionTest(StoreTestCase):
    def prepare(self, session, bound):
        """A plain store with the golden key and one of its own; bound when asked."""
        self.install_golden_key(session.env)
        strings = golden_strings() + [self.make_string(session, b"fresh")]
        if bound:
            done = session.protect("store", "--bind-to-login")
            self.assertEqual(done.returncode, 0, done.stderr)
        return strings

    def check_whole(self, session, expected, strings):
        self.assertEqual(self.kind(session.env), (expected, 2))
        for string in strings:
            self.assertEqual(self.opens(session, string), (True, ""), string[:40])

    def test_strings_keep_opening_and_protecting_while_conversions_run(self):
        session = self.session("busy")
        string = self.make_string(session)
        failures = []
        stop = threading.Event()

        def use():
            while not stop.is_set():
                for args, stdin in ((("unprotect", "-q"), string.encode() + b"\n"),
                                    (("protect",), b"during\n")):
                    done = session.protect(*args, stdin=stdin)
                    if done.returncode != 0:
                        failures.append((args, done.stderr.decode()))

        users = [threading.Thread(target=use) for _ in range(2)]
        for user in users:
            user.start()
        try:
            for option in ("--unbind-from-login", "--bind-to-login") * 8:
                done = session.protect("store", option)
                self.assertEqual(done.returncode, 0, done.stderr)
        finally:
            stop.set()
            for user in users:
                user.join()
        self.assertEqual(failures, [])
        self.assertEqual((session.items(), self.kind(session.env)), (1, ("bound", 1)))

    def test_a_conversion_with_nowhere_to_write_its_report_changes_nothing(self):
        # Its exit status says whether the store changed: a failure to write
        # the report after converting would tell a script "nothing changed".
        session = self.session("no-report")
        self.make_string(session)
        for option, kind in (("--unbind-from-login", "bound"), ("--bind-to-login", "plain")):
            for sink, redirect in (("closed", ">&-"), ("open for reading", "1</dev/null")):
                with self.subTest(option=option, sink=sink):
                    before = read_files(self.store(session.env)), session.items()
                    done = session.run(["sh", "-c", 'exec "$0" "$@" ' + redirect, PROTECT,
                                        "store", option])
                    self.assertEqual(
                        (done.returncode, done.stderr.decode()),
                        (1, "velmor-protect: cannot write to standard output: "
                            "Bad file descriptor\n"))
                    self.assertEqual((read_files(self.store(session.env)), session.items()),
                                     before)
            done = session.protect("store", option)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertNotEqual(self.kind(session.env)[0], kind, "converted once it may say so")

    def test_unbinding_a_copy_leaves_the_original_its_keyring_item(self):
        session = self.session("copied")
        string = self.make_string(session)
        copy = dict(session.env, XDG_DATA_HOME=os.path.join(self.root, "copy", "share"))
        os.makedirs(copy["XDG_DATA_HOME"], mode=0o700)
        shutil.copytree(os.path.join(session.env["XDG_DATA_HOME"], "velmor"),
                        os.path.join(copy["XDG_DATA_HOME"], "velmor"), symlinks=True)
        self.assertEqual(self.opens(session, string, env=copy), (True, ""))
        done = session.protect("store", "--unbind-from-login", env=copy)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.kind(copy), ("plain", 1))
        self.assertEqual(self.opens(session, string, env=copy), (True, ""))
        # The original is still bound, and its item is still there.
        self.assertEqual(session.items(), 1)
        self.assertEqual(self.kind(session.env), ("bound", 1))
        self.assertEqual(self.opens(session, string), (True, ""))
        # Unbinding the original itself does delete its item.
        done = session.protect("store", "--unbind-from-login")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual((session.items(), self.kind(session.env)), (0, ("plain", 1)))

    def test_conversions_stopped_at_every_step_leave_one_kind_whole(self):
        for option, start, end, steps in (("--bind-to-login", "plain", "bound", BIND_STEPS),
                                          ("--unbind-from-login", "bound", "plain", UNBIND_STEPS)):
            for number, step in enumerate(steps):
                with self.subTest(option=option, step=step):
                    session = self.session("%s-%d" % (option.strip("-"), number))
                    strings = self.prepare(session, start == "bound")
                    done = session.protect("store", option, env={"VELMOR_TEST_STOP_AT": step})
                    self.assertEqual(done.returncode, -signal.SIGKILL,
                                     "never reached %s: %s" % (step, done.stderr))
                    converted = steps.index(step) >= steps.index("exchanged")
                    self.check_whole(session, end if converted else start, strings)
                    # The next store command removes what was left, and its
                    # keyring item with it: one item exactly for a bound store.
                    report = session.protect("store")
                    self.assertEqual(report.returncode, 0, report.stderr)
                    self.assertFalse(os.path.exists(
                        os.path.join(os.path.dirname(self.store(session.env)),
                                     ".protect-convert")))
                    state = end if converted else start
                    self.assertEqual(session.items(), 1 if state == "bound" else 0)
                    # And the conversion then completes.
                    done = session.protect("store", option)
                    self.assertEqual(done.returncode, 0, done.stderr)
                    strings.append(self.make_string(session, b"after"))
                    self.check_whole(session, end, strings)
                    self.assertEqual(session.items(), 1 if end == "bound" else 0)


if __name__ == "__main__":
    reason = missing()
    if reason is not None:
        print("SKIPPED: " + reason)
        sys.exit(77)
    unittest.main()
