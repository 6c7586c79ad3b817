#!/usr/bin/env python3
"""Runs clang-tidy over the given sources, one process per processor, and
remembers each source that passed: a source is checked again only when what
clang-tidy would read changes (the source with every header it includes, as
clang's preprocessor gives it, its compile flags, the checks' configuration
or clang-tidy itself). Prints each failing source's findings in order and
exits 1 when any source failed.
    tidy.py BUILD_DIR SOURCE...
The passes are kept in $XDG_CACHE_HOME/velmor-tidy (~/.cache/velmor-tidy);
VELMOR_TIDY_CACHE=0 checks every source."""
import concurrent.futures
import hashlib
import json
import os
import shlex
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
NOISE = ("warnings generated.", "warning generated.", "Suppressed ", "Use -header-filter")


def cache_dir():
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "velmor-tidy")


def arguments(entry):
    """The compile command's arguments, without the compiler, its output and -c."""
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    kept, skip = [], False
    for arg in args[1:]:
        if skip:
            skip = False
        elif arg == "-o":
            skip = True
        elif arg != "-c" and os.path.abspath(os.path.join(entry["directory"], arg)) != entry["file"]:
            kept.append(arg)
    return kept


def key(source, entry, fixed):
    """What clang-tidy reads for this source, hashed; None when it cannot be told."""
    flags = arguments(entry)
    pre = subprocess.run(["clang++", *flags, "-E", entry["file"]], cwd=entry["directory"],
                         capture_output=True)
    if pre.returncode != 0:
        return None
    digest = hashlib.sha256(fixed)
    # Paths are hashed relative to the clone, so that every clone shares the passes.
    for part in ("\0".join(flags).encode(), source.encode(), pre.stdout):
        digest.update(part.replace(ROOT.encode(), b"@ROOT@"))
        digest.update(b"\0")
    return digest.hexdigest()


def check(build, source, entry, fixed, cache):
    name = key(source, entry, fixed) if cache else None
    if name and os.path.exists(os.path.join(cache, name)):
        return source, True, "", True
    done = subprocess.run(["clang-tidy", "-p", build, "--quiet", "--warnings-as-errors=*", source],
                          cwd=ROOT, capture_output=True, text=True)
    lines = [line for line in (done.stdout + done.stderr).splitlines()
             if not any(noise in line for noise in NOISE)]
    passed = done.returncode == 0
    if passed and name:
        os.makedirs(cache, exist_ok=True)
        with open(os.path.join(cache, name), "w"):
            pass
    return source, passed, "\n".join(lines), False


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build, sources = sys.argv[1], sys.argv[2:]
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = {os.path.realpath(e["file"]): e for e in json.load(f)}
    version = subprocess.run(["clang-tidy", "--version"], capture_output=True, check=True).stdout
    with open(os.path.join(ROOT, ".clang-tidy"), "rb") as f:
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
