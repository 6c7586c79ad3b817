"""Every store command with one failing system call at a time.

Each command that reads or changes the key store (the first protection,
protect, unprotect, the store report, binding to and unbinding from the login
keyring, and the cleanup of a stopped conversion) runs under strace, which
makes one call of one kind fail (EIO, as a network or FUSE home gives it).
The store holds several hundred keys, so that listing it takes several
reads. Every run must end one of two ways:

- it succeeds, and every string made before still opens, its output is
  right, and what it reports is true; or
- it fails with a message, and the store (every file's name, mode and bytes,
  and the keyring's items) is exactly as it was, with nothing left behind.

The calls to fail are those the command makes from its first look at the
data home on. VELMOR_FAULTS_FULL=1 fails every one of them. Otherwise each
kind's first and last calls fail, and two others chosen at random; the
random seed is printed, and VELMOR_FAULTS_SEED repeats a run.
VELMOR_FAULTS_KINDS narrows a run to some kinds. Needs VELMOR_PROTECT,
strace, and for the keyring commands what tests/keyring needs (those are
skipped, saying why, without it).
"""

import hashlib
import os
import random
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "keyring"))
import test_keyring  # noqa: E402  (the keyring sessions)

PROTECT = os.environ.get("VELMOR_PROTECT", "velmor-protect")
FULL = os.environ.get("VELMOR_FAULTS_FULL") == "1"
SEED = int(os.environ.get("VELMOR_FAULTS_SEED", str(int(time.time()))))
# Enough keys that listing the store takes more than one read (the C
# library reads 32 KiB of names at a time, about 580 of them).
KEYS = int(os.environ.get("VELMOR_FAULTS_KEYS", "700"))
# Calls of each kind failed in a sampled run, besides the first and the last.
SAMPLE = int(os.environ.get("VELMOR_FAULTS_SAMPLE", "2"))
PASSWORD = b"Velmor-Fault-Password"

# The kinds of call that can fail for reasons outside the program: files,
# directories and locks. (getrandom fails only for a bad argument; libsodium
# ends the process then, by design.)
ALL_KINDS = ["openat", "read", "write", "close", "getdents64", "newfstatat", "fstat", "statx",
         "lseek", "pread64", "fsync", "fdatasync", "renameat2", "renameat", "rename", "linkat",
         "unlinkat", "unlink", "mkdirat", "mkdir", "fchmod", "fchmodat", "flock", "rmdir",
         "fcntl", "readlink", "faccessat", "faccessat2", "access", "inotify_init1",
         "inotify_add_watch"]
# VELMOR_FAULTS_KINDS=getdents64,fsync narrows a run to those kinds.
KINDS = os.environ["VELMOR_FAULTS_KINDS"].split(",") if os.environ.get("VELMOR_FAULTS_KINDS") \
    else ALL_KINDS


def key_file(key_id, created, key):
    """A key file of a store not bound to a keyring (format 1)."""
    header = b"VMPK" + (1).to_bytes(2, "little") + (0).to_bytes(2, "little") + key_id + \
        created.to_bytes(8, "little") + key
    return header + hashlib.blake2b(header, digest_size=32).digest()


def make_store(data_home, keys):
    """A store of `keys` keys in `data_home`; returns their ids in hex."""
    store = os.path.join(data_home, "velmor", "protect")
    os.makedirs(store, mode=0o700)
    for directory in (data_home, os.path.dirname(store), store):
        os.chmod(directory, 0o700)
    ids = []
    for n in range(keys):
        key_id = os.urandom(16)
        path = os.path.join(store, key_id.hex())
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        os.write(fd, key_file(key_id, 1700000000 + n, os.urandom(32)))
        os.close(fd)
        ids.append(key_id.hex())
    set_preferred(store, ids[-1])
    return ids


def set_preferred(store, key_hex):
    path = os.path.join(store, "preferred")
    if os.path.exists(path):
        os.unlink(path)
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    os.write(fd, (key_hex + "\n").encode())
    os.close(fd)


def snapshot(root):
    """Every file and directory below `root`: name, type, mode and bytes."""
    found = {}
    if not os.path.lexists(root):
        return found
    for directory, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(directory, name)
            info = os.lstat(path)
            content = None
            if stat.S_ISREG(info.st_mode):
                with open(path, "rb") as f:
                    content = f.read()
            found[os.path.relpath(path, root)] = (stat.S_IFMT(info.st_mode),
                                                  stat.S_IMODE(info.st_mode), content)
    return found


def copy_tree(source, target):
    """Copies a store with its modes and, on a tmpfs (which lists a directory
    newest first), in the order it lists: which keys a listing reads in its
    first batch stays the same from run to run."""
    if os.path.lexists(target):
        shutil.rmtree(target)
    os.makedirs(target)
    for directory, dirs, files in os.walk(source):
        into = os.path.join(target, os.path.relpath(directory, source))
        for name in reversed(os.listdir(directory)):
            path = os.path.join(directory, name)
            if name in dirs:
                os.makedirs(os.path.join(into, name), exist_ok=True)
            else:
                shutil.copy2(path, os.path.join(into, name), follow_symlinks=False)
    for directory, _, _ in os.walk(source):
        os.chmod(os.path.join(target, os.path.relpath(directory, source)),
                 stat.S_IMODE(os.lstat(directory).st_mode))


def trace_counts(args, env, stdin, marker):
    """For each kind of call, how many the command makes in all and how many
    before its first call that names `marker` (the data home)."""
    with tempfile.NamedTemporaryFile(prefix="velmor-trace-", delete=False) as out:
        trace = out.name
    try:
        subprocess.run(["strace", "-f", "-qq", "-s", "256", "-o", trace, "-e",
                        "trace=" + ",".join(ALL_KINDS), *args], input=stdin, env=env,
                       capture_output=True, timeout=120)
        total, before, seen = {}, {}, False
        with open(trace, errors="replace") as f:
            for line in f:
                match = re.match(r"^\d+\s+(\w+)\(", line)
                if not match or "resumed>" in line:
                    continue
                kind = match.group(1)
                seen = seen or marker in line
                total[kind] = total.get(kind, 0) + 1
                if not seen:
                    before[kind] = before.get(kind, 0) + 1
        return {kind: (before.get(kind, 0), count) for kind, count in total.items()
                if kind in KINDS}
    finally:
        os.unlink(trace)


def failures(counts, rng):
    """(kind, n) for each call to fail: all, or a sample of each kind."""
    chosen = []
    for kind in sorted(counts):
        before, count = counts[kind]
        calls = list(range(before + 1, count + 1))
        if not FULL and len(calls) > SAMPLE + 2:
            calls = sorted({calls[0], calls[-1], *rng.sample(calls[1:-1], SAMPLE)})
        chosen += [(kind, n) for n in calls]
    return chosen


def injected(kind, n, args, trace):
    """The command under strace, with call `n` of `kind` failing; the calls of
    that kind go to `trace`, where the failed one is marked INJECTED."""
    return ["strace", "-f", "-qq", "-s", "256", "-o", trace, "-e", "trace=" + kind, "-e",
            "inject=%s:error=EIO:when=%d" % (kind, n), *args]


# Files whose failed read a library answers by ending the process, by its
# own rule: path -> what the library prints then.
LIBRARY_ENDS = {
    # libgcrypt (under libsecret) will not run when it cannot tell whether
    # the machine is in FIPS mode.
    "/proc/sys/crypto/fips_enabled": "fips_enabled' in libgcrypt",
}


def library_end(trace, err):
    """Whether a run that ended by a signal was ended by a library's rule on
    the call that failed (LIBRARY_ENDS)."""
    with open(trace, errors="replace") as f:
        failed = [line for line in f if "(INJECTED)" in line]
    return any('"%s"' % path in line and said in err
               for line in failed for path, said in LIBRARY_ENDS.items())


class Sweep(unittest.TestCase):
    """Runs one command under every chosen failure and judges each run."""

    @classmethod
    def setUpClass(cls):
        if shutil.which("strace") is None:
            raise unittest.SkipTest("strace is not installed (scripts/install-deps.sh installs it)")
        print("fault sweep: seed %d%s (VELMOR_FAULTS_SEED=%d repeats it)" %
              (SEED, ", every call" if FULL else "", SEED), file=sys.stderr)

    def setUp(self):
        # In memory where there is a tmpfs: a sweep writes thousands of files,
        # each made durable with fsync.
        shm = "/dev/shm" if os.access("/dev/shm", os.W_OK) else None
        self.root = tempfile.mkdtemp(prefix="velmor-faults-", dir=shm)
        self.rng = random.Random("%d-%s" % (SEED, self.id()))
        self.runs = 0
        self.library_ends = 0

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)
        print("%s: %d runs%s" % (self.id().rsplit(".", 1)[-1], self.runs,
                                 ", %d ended by a library's rule on the call that failed" %
                                 self.library_ends if self.library_ends else ""),
              file=sys.stderr)

    def env(self, data_home, extra=None):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8",
               "HOME": os.path.join(self.root, "home"), "XDG_DATA_HOME": data_home}
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
            if name in os.environ:
                env[name] = os.environ[name]
        env.update(extra or {})
        return env

    def run_protect(self, args, env, stdin=b"", wrap=()):
        return subprocess.run([*wrap, PROTECT, *args], input=stdin, env=env,
                              capture_output=True, timeout=120)

    def opens(self, env, blob):
        done = self.run_protect(["unprotect", "--reveal"], env, stdin=blob)
        return done.returncode == 0 and done.stdout.rstrip(b"\n") == PASSWORD

    def sweep(self, args, env, stdin, prepare, judge_success, marker, keyring=None,
              output_may_fail=None, judge_failure=None):
        """Runs `args` once per chosen failure. `prepare` lays the store down
        as it must be before each run; `judge_success(done)` checks a run that
        succeeded. A run that did its work and then could not write its
        result is judged by `output_may_fail()`, when given, instead of by an
        unchanged store; `judge_failure(before)`, when given, judges every
        run that failed in its place."""
        prepare()
        counts = trace_counts([PROTECT, *args], env, stdin, marker)
        chosen = failures(counts, self.rng)
        if not chosen and KINDS is not ALL_KINDS:
            self.skipTest("the command makes no call of the kinds chosen")
        self.assertTrue(chosen, "the command made no call to fail: %s" % counts)
        problems = []
        for kind, n in chosen:
            prepare()
            before = snapshot(env["XDG_DATA_HOME"])
            items = keyring.items() if keyring else None
            trace = os.path.join(self.root, "trace")
            done = subprocess.run(injected(kind, n, [PROTECT, *args], trace), input=stdin,
                                  env=env, capture_output=True, timeout=120)
            self.runs += 1
            where = "%s call %d failing (seed %d)" % (kind, n, SEED)
            err = done.stderr.decode(errors="replace").strip()
            # A library that ends the process by its rule (which call is
            # number n varies a little from run to run: the bus's thread makes
            # calls of its own) is judged as a failure, without a message.
            by_library = done.returncode < 0 and library_end(trace, err)
            self.library_ends += by_library
            if (done.returncode < 0 and not by_library) or done.returncode > 3 or \
                    "Sanitizer" in err:
                problems.append("%s: ended with %d: %s" % (where, done.returncode, err[-400:]))
                continue
            if done.returncode == 0:
                why = judge_success(done)
                if not why and keyring and keyring.items() not in (items, items + 1, items - 1):
                    why = "it left %d keyring items, not %d" % (keyring.items(), items)
                if why:
                    problems.append("%s: succeeded, but %s" % (where, why))
                continue
            if not err and not by_library:
                problems.append("%s: failed without a message" % where)
            if judge_failure:
                why = judge_failure(before)
                if why:
                    problems.append("%s: failed (%s), and %s" % (where, err[-300:], why))
                continue
            after = snapshot(env["XDG_DATA_HOME"])
            if "standard output" in err and output_may_fail:
                why = output_may_fail()
                if why:
                    problems.append("%s: could not write its result, and %s" % (where, why))
                continue
            if after != before:
                changed = sorted(set(after.items()) ^ set(before.items()))
                problems.append("%s: failed (%s) and changed the store: %s" %
                                (where, err[-300:], [c[0] for c in changed][:6]))
            if keyring and keyring.items() != items:
                problems.append("%s: failed (%s) and left %d keyring items, not %d" %
                                (where, err[-300:], keyring.items(), items))
        self.assertFalse(problems, "\n".join(problems[:20]) +
                         "\n(%d of %d runs wrong)" % (len(problems), len(chosen)))


class PlainStore(Sweep):
    """The commands on a store that is not bound to a keyring."""

    def setUp(self):
        super().setUp()
        self.data = os.path.join(self.root, "data")
        self.pristine = os.path.join(self.root, "pristine")
        ids = make_store(self.pristine, KEYS)
        env = self.env(self.pristine)
        store = os.path.join(self.pristine, "velmor", "protect")
        # Strings made with keys from across the store, the preferred last.
        self.strings = []
        for key in (ids[0], ids[len(ids) // 2], ids[-1]):
            set_preferred(store, key)
            done = self.run_protect(["protect"], env, stdin=PASSWORD)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.strings.append(done.stdout)
        self.data_env = self.env(self.data)

    def prepare(self):
        copy_tree(self.pristine, self.data)

    def every_string_opens(self):
        for blob in self.strings:
            if not self.opens(self.data_env, blob):
                return "a string made before no longer opens"
        return None

    def test_protect(self):
        def judge(done):
            return None if self.opens(self.data_env, done.stdout) else \
                "its string does not open"
        self.sweep(["protect"], self.data_env, PASSWORD, self.prepare, judge, self.data)

    def test_protect_to_a_file(self):
        """protect -o over a file of mode 0640: the file is replaced whole or
        left as it was (a failure after the rename, when its folder cannot be
        made durable, leaves the new file whole), it keeps its mode, and no
        temporary file is left beside it."""
        name = "profile.con"
        target = os.path.join(self.data, name)

        def prepare():
            self.prepare()
            with open(target, "wb") as f:
                f.write(b"the string it held before\n")
            os.chmod(target, 0o640)

        def new_file(found):
            extra = sorted(set(found) - set(snapshot(self.pristine)) - {name})
            if extra:
                return "it left %s beside the file" % extra
            if name not in found:
                return "the file is gone"
            _, mode, content = found[name]
            if mode != 0o640:
                return "the file's mode is now %o" % mode
            return None if self.opens(self.data_env, content) else \
                "the file holds no string that opens"

        def judge_failure(before):
            after = snapshot(self.data)
            if after == before:
                return None
            if {n for n in set(before) | set(after) if before.get(n) != after.get(n)} == {name}:
                return new_file(after)
            return "it changed %s" % sorted(set(after.items()) ^ set(before.items()))[:6]

        self.sweep(["protect", "-o", target], self.data_env, PASSWORD, prepare,
                   lambda done: new_file(snapshot(self.data)), self.data,
                   judge_failure=judge_failure)

    def test_unprotect(self):
        def judge(done):
            return None if done.stdout.rstrip(b"\n") == PASSWORD else \
                "it revealed %r" % done.stdout[:40]
        self.sweep(["unprotect", "--reveal"], self.data_env, self.strings[1], self.prepare,
                   judge, self.data)

    def test_store_report(self):
        self.prepare()
        clean = self.run_protect(["store"], self.data_env)
        self.assertEqual(clean.returncode, 0, clean.stderr)

        def judge(done):
            if done.stdout == clean.stdout:
                return None
            return "its report differs from the true one: %r" % done.stdout[-300:]
        self.sweep(["store"], self.data_env, b"", self.prepare, judge, self.data)

    def test_first_protection(self):
        def prepare():
            if os.path.lexists(self.data):
                shutil.rmtree(self.data)
            os.makedirs(self.data, mode=0o700)

        def store_works():
            again = self.run_protect(["protect"], self.data_env, stdin=PASSWORD)
            if again.returncode != 0:
                return "the store it made is refused: %s" % again.stderr[-300:]
            return None if self.opens(self.data_env, again.stdout) else \
                "the store it made gives strings that do not open"

        def judge(done):
            if not self.opens(self.data_env, done.stdout):
                return "its string does not open"
            return store_works()
        # A first key, once published, may already be in use by another
        # process: when only the string cannot be written, the store stays,
        # and must work.
        self.sweep(["protect"], self.data_env, PASSWORD, prepare, judge, self.data,
                   output_may_fail=store_works)


class KeyringStore(Sweep):
    """Binding, unbinding and the cleanup of a stopped conversion, with a
    Secret Service of the test's own (tests/keyring's sessions)."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        why = test_keyring.missing() or (None if shutil.which("secret-tool") else
                                         "secret-tool is not installed")
        if why:
            raise unittest.SkipTest(why)

    def setUp(self):
        super().setUp()
        self.session = test_keyring.Session(os.path.join(self.root, "session"))
        self.data = os.path.join(self.root, "data")
        self.pristine = os.path.join(self.root, "pristine")
        ids = make_store(self.pristine, KEYS)
        self.ids = set(ids)
        store = os.path.join(self.pristine, "velmor", "protect")
        self.strings = []
        for key in (ids[0], ids[-1]):
            set_preferred(store, key)
            done = self.session.protect("protect", stdin=PASSWORD,
                                        env={"XDG_DATA_HOME": self.pristine})
            self.assertEqual(done.returncode, 0, done.stderr)
            self.strings.append(done.stdout)
        self.data_env = dict(self.session.env, XDG_DATA_HOME=self.data)

    def tearDown(self):
        self.session.close()
        super().tearDown()

    def clear_items(self):
        """Deletes every wrapping key this session's keyring holds."""
        found = self.session.run(["secret-tool", "search", "--all", "xdg:schema",
                                  test_keyring.SCHEMA])
        for store in set(re.findall(r"attribute\.store = ([0-9a-f]+)",
                                    (found.stdout + found.stderr).decode(errors="replace"))):
            self.session.run(["secret-tool", "clear", "store", store])
        self.assertEqual(self.session.items(), 0)

    def report(self):
        return self.run_protect(["store"], self.data_env).stdout.decode(errors="replace")

    def every_string_opens(self):
        """Whether the store still holds every key (so every string made
        before opens), and the strings made for the test do open."""
        store = os.path.join(self.data, "velmor", "protect")
        held = {name for name in os.listdir(store) if len(name) == 32}
        if held != self.ids:
            return "the store lost %d of its %d keys" % (len(self.ids - held), len(self.ids))
        for blob in self.strings:
            if not self.opens(self.data_env, blob):
                return "a string made before no longer opens"
        return None

    def plain(self):
        self.clear_items()
        copy_tree(self.pristine, self.data)

    def bound(self):
        # A run that failed left the bound store as it was: it is used again
        # (binding anew writes every key).
        if getattr(self, "bound_state", None) == (snapshot(self.data), self.session.items()):
            return
        self.plain()
        done = self.run_protect(["store", "--bind-to-login"], self.data_env)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.bound_state = (snapshot(self.data), self.session.items())

    def leftover(self):
        """A binding stopped once its keyring item was made."""
        self.plain()
        self.run_protect(["store", "--bind-to-login"],
                         dict(self.data_env, VELMOR_TEST_STOP_AT="item-created"))
        self.assertTrue(os.path.isdir(os.path.join(self.data, "velmor", ".protect-convert")))
        self.assertEqual(self.session.items(), 1)

    def test_bind(self):
        def judge(done):
            if "bound to the login keyring (store id" not in self.report():
                return "the store is not bound"
            if self.session.items() != 1:
                return "the keyring holds %d items" % self.session.items()
            return self.every_string_opens()

        def output_may_fail():
            # The report is written once the conversion is done: the store
            # must be bound.
            return judge(None)
        self.sweep(["store", "--bind-to-login"], self.data_env, b"", self.plain, judge, self.data,
                   keyring=self.session, output_may_fail=output_may_fail)

    def test_unbind(self):
        def judge(done):
            report = self.report()
            if "kind: not bound to a login keyring" not in report:
                return "the store is still bound"
            if self.session.items() != 0 and "could not all be removed" not in \
                    done.stdout.decode(errors="replace"):
                return "the old wrapping key is still in the keyring, and nothing said so"
            return self.every_string_opens()

        def output_may_fail():
            # As for a bind, the store must be unbound; a wrapping key left in
            # the keyring is what the lost report would have named.
            if "kind: not bound to a login keyring" not in self.report():
                return "the store is still bound"
            return self.every_string_opens()
        self.sweep(["store", "--unbind-from-login"], self.data_env, b"", self.bound, judge,
                   self.data, keyring=self.session, output_may_fail=output_may_fail)

    def test_cleanup_of_a_stopped_conversion(self):
        leftover = os.path.join(self.data, "velmor", ".protect-convert")

        def judge(done):
            said = done.stdout.decode(errors="replace")
            if "cannot be removed yet" in said:
                # Said so: the next store command must finish the work.
                self.report()
            elif "removed what an interrupted conversion left" not in said:
                return "it did not say what became of the leftovers: %r" % said[:300]
            if os.path.lexists(leftover) or self.session.items() != 0:
                return "the leftovers are still there after it said they were removed"
            if "kind: not bound to a login keyring" not in self.report():
                return "the store in use changed kind"
            return self.every_string_opens()

        def judge_failure(before):
            # The leftovers are not the store: a report that failed after
            # removing them (or part of them) has changed nothing in use, and
            # the next store command finishes their removal.
            store = os.path.join("velmor", "protect")
            now = snapshot(self.data)
            if {k: v for k, v in now.items() if k.startswith(store)} != \
                    {k: v for k, v in before.items() if k.startswith(store)}:
                return "it changed the store in use"
            self.report()
            if os.path.lexists(leftover) or self.session.items() != 0:
                return "the next store command did not remove the leftovers"
            return self.every_string_opens()
        self.sweep(["store"], self.data_env, b"", self.leftover, judge, self.data,
                   keyring=self.session, judge_failure=judge_failure)


if __name__ == "__main__":
    unittest.main()
