"""scripts/tidy.py's remembered passes: a source that passed is skipped only
while nothing clang-tidy reads of it has changed. Each case makes a small
clone with the project's .clang-tidy, lets a source pass and be remembered,
then changes one thing clang-tidy sees and expects the finding it brings."""
import json
import os
import shutil
import stat
import subprocess
import tempfile
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))

HEADER = "#pragma once\nint Twice(int a);\n"
SOURCE = '#include "src/a.h"\nint Twice(int a) { return a * 2; }\n'
SAME = "bool Same(int a) { return a == a; }\n"
NOT_SAME = "bool Same(int a) { return a == 0; }\n"
ONLY = '#include "src/b.h"\n'
# A check that the project leaves off, turned on for the source's folder.
MAGIC = "InheritParentConfig: true\nChecks: 'readability-magic-numbers'\n"


def guarded(macro, body):
    return f"#ifdef {macro}\n{body}#endif\n"


# name: (files before, files after, compile command changes before and after).
# Each compile command is (compiler, extra flags); a source compiled twice has two.
PLAIN = [("/usr/bin/c++", [])]
CASES = {
    "a NOLINT taken off a line of the source": (
        {"src/a.cpp": SOURCE + SAME.replace("\n", " // NOLINT\n")},
        {"src/a.cpp": SOURCE + SAME}, PLAIN, PLAIN),
    "a NOLINT taken off a line of a header": (
        {"src/a.h": HEADER + "inline " + SAME.replace("\n", " // NOLINT\n")},
        {"src/a.h": HEADER + "inline " + SAME}, PLAIN, PLAIN),
    "a finding in a header": (
        {"src/a.h": HEADER + "inline " + NOT_SAME},
        {"src/a.h": HEADER + "inline " + SAME}, PLAIN, PLAIN),
    "a macro defined and never used": (
        {"src/a.cpp": SOURCE + "#define TWICE(x) ((x) * 2)\n"},
        {"src/a.cpp": SOURCE + "#define TWICE(x) x * 2\n"}, PLAIN, PLAIN),
    "a header that only clang-tidy includes": (
        {"src/a.cpp": SOURCE + guarded("__clang_analyzer__", ONLY), "src/b.h": "inline " + NOT_SAME},
        {"src/b.h": "inline " + SAME}, PLAIN, PLAIN),
    "a .clang-tidy beside the source": (
        {"src/a.cpp": SOURCE + "int Scaled(int a) { return a * 37; }\n"},
        {"src/.clang-tidy": MAGIC}, PLAIN, PLAIN),
    "flags of the first of two compile commands of a source": (
        {"src/a.cpp": SOURCE + guarded("PROBE", SAME)},
        {}, PLAIN * 2, [("/usr/bin/c++", ["-DPROBE"])] + PLAIN),
    "the compiler, for another target": (
        {"src/a.cpp": SOURCE + guarded("_WIN32", SAME)},
        {}, PLAIN, [("/usr/bin/x86_64-w64-mingw32-g++", [])]),
    "a header for the compiler's target": (
        {"src/a.cpp": SOURCE + guarded("_WIN32", ONLY), "src/b.h": "inline " + NOT_SAME},
        {"src/b.h": "inline " + SAME},
        [("/usr/bin/x86_64-w64-mingw32-g++", [])], [("/usr/bin/x86_64-w64-mingw32-g++", [])]),
}


@unittest.skipUnless(shutil.which("clang-tidy") and shutil.which("clang++"),
                     "needs clang-tidy and clang++")
class RememberedPassTest(unittest.TestCase):
    def setUp(self):
        self.fresh()

    def fresh(self):
        self.top = tempfile.mkdtemp(prefix="velmor-tidy-test-")
        self.addCleanup(shutil.rmtree, self.top)
        self.clone = os.path.join(self.top, "clone")
        self.build = os.path.join(self.clone, "build")
        os.makedirs(os.path.join(self.clone, "scripts"))
        os.makedirs(self.build)
        shutil.copy(os.path.join(ROOT, "scripts", "tidy.py"), os.path.join(self.clone, "scripts"))
        shutil.copy(os.path.join(ROOT, ".clang-tidy"), self.clone)
        self.env = dict(os.environ, XDG_CACHE_HOME=os.path.join(self.top, "cache"))
        self.env.pop("VELMOR_TIDY_CACHE", None)
        self.write({"src/a.h": HEADER, "src/a.cpp": SOURCE})

    def write(self, files):
        for name, text in files.items():
            path = os.path.join(self.clone, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)

    def compile_commands(self, commands):
        source = os.path.join(self.clone, "src", "a.cpp")
        entries = [{"directory": self.build, "file": source,
                    "command": " ".join([compiler, *flags, f"-I{self.clone}", "-std=c++17",
                                         "-o", f"a{n}.o", "-c", source])}
                   for n, (compiler, flags) in enumerate(commands)]
        with open(os.path.join(self.build, "compile_commands.json"), "w") as f:
            json.dump(entries, f)

    def tidy(self, env=None):
        return subprocess.run([os.path.join(self.clone, "scripts", "tidy.py"), self.build, "src/a.cpp"],
                              cwd=self.clone, env=env or self.env, capture_output=True, text=True)

    def assertPasses(self, done, remembered):
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertIn(f"1 sources, {int(remembered)} of them unchanged", done.stdout)

    def test_a_change_that_clang_tidy_sees_is_checked_again(self):
        for name, (before, after, commands_before, commands_after) in CASES.items():
            with self.subTest(name):
                self.fresh()
                self.write(before)
                self.compile_commands(commands_before)
                self.assertPasses(self.tidy(), remembered=False)
                self.assertPasses(self.tidy(), remembered=True)
                self.write(after)
                self.compile_commands(commands_after)
                done = self.tidy()
                self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
                self.assertRegex(done.stdout, r"\[(misc-redundant-expression|bugprone-macro-parentheses"
                                              r"|readability-magic-numbers),-warnings-as-errors\]")

    def test_a_source_changed_while_it_is_checked_is_not_remembered(self):
        # clang-tidy here fixes the source before it reads it: what passed is
        # not what the source held when the check began.
        self.compile_commands(PLAIN)
        self.write({"src/a.cpp": SOURCE + SAME})
        tools = os.path.join(self.top, "tools")
        os.makedirs(tools)
        fixing = os.path.join(tools, "clang-tidy")
        with open(fixing, "w") as f:
            f.write(f"#!/bin/sh\n[ \"$1\" = --version ] || printf '%s' '{SOURCE + NOT_SAME}' "
                    f"> {self.clone}/src/a.cpp\nexec {shutil.which('clang-tidy')} \"$@\"\n")
        os.chmod(fixing, stat.S_IRWXU)
        self.assertPasses(self.tidy(dict(self.env, PATH=tools + os.pathsep + os.environ["PATH"])),
                          remembered=False)
        self.write({"src/a.cpp": SOURCE + SAME})
        done = self.tidy()
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        self.assertIn("misc-redundant-expression", done.stdout)

    def test_passes_that_cannot_be_kept_leave_the_verdicts_as_they_are(self):
        self.compile_commands(PLAIN)
        # The cache's folder cannot be made: a file stands where it would be.
        blocked = os.path.join(self.top, "blocked")
        with open(blocked, "w") as f:
            f.write("not a folder\n")
        env = dict(self.env, XDG_CACHE_HOME=blocked)
        for files, status in (({"src/a.cpp": SOURCE}, 0), ({"src/a.cpp": SOURCE + SAME}, 1)):
            with self.subTest(status=status):
                self.write(files)
                for _ in range(2):
                    done = self.tidy(env)
                    self.assertEqual(done.returncode, status, done.stdout + done.stderr)
                    self.assertIn("1 sources, 0 of them unchanged", done.stdout)
                    self.assertNotIn("Traceback", done.stderr)


if __name__ == "__main__":
    unittest.main()
