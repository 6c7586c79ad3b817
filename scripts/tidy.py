#!/usr/bin/env python3
"""Runs clang-tidy over the given sources, one process per processor, and
remembers each source that passed: a source is checked again only when what
clang-tidy would read changes (the source and every file it includes, as
they are and as clang's preprocessor gives them for each of its compile
commands, the compiler and flags of each, every .clang-tidy that applies,
clang-tidy itself, or this script). Prints each failing source's findings in order and
exits 1 when any source failed.
    tidy.py BUILD_DIR SOURCE...
The passes are kept in $XDG_CACHE_HOME/velmor-tidy (~/.cache/velmor-tidy);
VELMOR_TIDY_CACHE=0 checks every source."""
import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import threading

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
NOISE = ("warnings generated.", "warning generated.", "Suppressed ", "Use -header-filter")


def cache_dir():
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "velmor-tidy")


def preprocessor():
    """The clang of clang-tidy's own installation where there is one, so that
    its built-in macros and headers are clang-tidy's."""
    tidy = shutil.which("clang-tidy")
    beside = tidy and os.path.join(os.path.dirname(os.path.realpath(tidy)), "clang++")
    return beside if beside and os.access(beside, os.X_OK) else "clang++"


CLANG = preprocessor()


def arguments(entry):
    """The compile command's arguments, without its output and -c: the compiler
    first (clang-tidy takes the target and the language mode from its name)."""
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    kept, skip = [args[0]], False
    for arg in args[1:]:
        if skip:
            skip = False
        elif arg == "-o":
            skip = True
        elif arg != "-c" and os.path.abspath(os.path.join(entry["directory"], arg)) != entry["file"]:
            kept.append(arg)
    return kept


def configurations(path):
    """Every .clang-tidy that clang-tidy may read for a source: in its folder
    and in each folder above it."""
    found, folder = [], os.path.dirname(os.path.abspath(path))
    while True:
        candidate = os.path.join(folder, ".clang-tidy")
        if os.path.isfile(candidate):
            with open(candidate, "rb") as f:
                found.append(candidate.encode() + b"\0" + f.read())
        parent = os.path.dirname(folder)
        if parent == folder:
            return found
        folder = parent


class Files:
    """The hashes of the files read, each file read once a run."""

    def __init__(self):
        self.lock = threading.Lock()
        self.known = {}

    def digest(self, path):
        with self.lock:
            if path in self.known:
                return self.known[path]
        with open(path, "rb") as f:
            value = hashlib.sha256(f.read()).hexdigest().encode()
        with self.lock:
            self.known[path] = value
        return value


FILES = Files()
INCLUDED = re.compile(r"^\.+ (.+)$")


def key(source, entries, fixed):
    """What clang-tidy reads for this source, hashed; None when it cannot be
    told. clang-tidy checks the source once for each of its compile commands,
    with __clang_analyzer__ defined; the findings it keeps quiet (NOLINT) and
    the macros it looks at live in comments and definitions that the
    preprocessor's output leaves out, so every file that the source includes is
    hashed as it is too."""
    digest = hashlib.sha256(fixed)
    parts = configurations(os.path.join(ROOT, source))
    for entry in entries:
        compiler, *flags = arguments(entry)
        try:
            # Run under the compiler's name, as clang-tidy reads it.
            pre = subprocess.run([compiler, *flags, "-D__clang_analyzer__", "-E", "-H", entry["file"]],
                                 executable=CLANG, cwd=entry["directory"], capture_output=True)
        except OSError:
            return None
        if pre.returncode != 0:
            return None
        read = [entry["file"]]
        for line in pre.stderr.decode(errors="surrogateescape").splitlines():
            match = INCLUDED.match(line)
            if match:
                read.append(os.path.join(entry["directory"], match.group(1)))
        parts += [compiler.encode(), "\0".join(flags).encode(), source.encode(), pre.stdout]
        try:
            for path in sorted(set(os.path.normpath(p) for p in read)):
                parts += [path.encode(), FILES.digest(path)]
        except OSError:
            return None
    # Paths are hashed relative to the clone, so that every clone shares the passes.
    for part in parts:
        digest.update(part.replace(ROOT.encode(), b"@ROOT@"))
        digest.update(b"\0")
    return digest.hexdigest()


UNWRITABLE = threading.Event()


def remember(cache, name):
    """Keeps a pass; a cache that cannot be written only costs the next run time."""
    try:
        os.makedirs(cache, exist_ok=True)
        with open(os.path.join(cache, name), "w"):
            pass
    except OSError as error:
        if not UNWRITABLE.is_set():
            UNWRITABLE.set()
            print(f"clang-tidy: passes not remembered: {cache}: {error.strerror}", file=sys.stderr)


def check(build, source, entries, fixed, cache):
    name = key(source, entries, fixed) if cache else None
    if name and os.path.exists(os.path.join(cache, name)):
        return source, True, "", True
    done = subprocess.run(["clang-tidy", "-p", build, "--quiet", "--warnings-as-errors=*", source],
                          cwd=ROOT, capture_output=True, text=True)
    lines = [line for line in (done.stdout + done.stderr).splitlines()
             if not any(noise in line for noise in NOISE)]
    passed = done.returncode == 0
    # What passed is remembered only if it is what was hashed: a source that
    # changed while clang-tidy read it is checked again next time.
    if passed and name and key(source, entries, fixed) == name:
        remember(cache, name)
    return source, passed, "\n".join(lines), False


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    # clang-tidy runs in the clone's folder: the build's is read from there too.
    build, sources = os.path.abspath(sys.argv[1]), sys.argv[2:]
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = {}
        for entry in json.load(f):
            entries.setdefault(os.path.realpath(entry["file"]), []).append(entry)
    version = subprocess.run(["clang-tidy", "--version"], capture_output=True, check=True).stdout
    # This script too: how it calls clang-tidy and what it hashes.
    with open(os.path.abspath(__file__), "rb") as f:
        fixed = version + b"\0" + f.read() + b"\0"
    cache = None if os.environ.get("VELMOR_TIDY_CACHE") == "0" else cache_dir()
    status = 0
    missing = [s for s in sources if os.path.realpath(os.path.join(ROOT, s)) not in entries]
    for source in missing:
        print(f"{source}: not in {build}/compile_commands.json", file=sys.stderr)
        status = 1
    jobs = len(os.sched_getaffinity(0))
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        results = pool.map(lambda s: check(build, s, entries[os.path.realpath(os.path.join(ROOT, s))],
                                           fixed, cache),
                           [s for s in sources if s not in missing])
        checked = reused = 0
        for source, passed, output, was_kept in results:
            if output:
                print(output)
            if not passed:
                print(f"clang-tidy: {source} failed", file=sys.stderr)
                status = 1
            checked += 1
            reused += was_kept
    print(f"clang-tidy: {checked} sources, {reused} of them unchanged since they last passed")
    return status


if __name__ == "__main__":
    sys.exit(main())
