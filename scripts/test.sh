#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the unit tests, the
# keyring tests and the window typed into under AddressSanitizer and
# UndefinedBehaviorSanitizer, the window in process, the built program driven
# end to end on an X display, the command line, the packages, the fuzzers and
# the benchmarks (every figure produced; no timing is judged). Starts Xvfb
# when there is no display. With VELMOR_WINDOWS=1 it also cross-builds the
# Windows programs and tests them (the x86_64 one under Wine).
#
# Each stage's wall-clock and CPU time is printed as it ends and kept in
# build/test-times.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

# --- stages and their times ---------------------------------------------------
stage_name=""
mkdir -p build
times_file=build/test-times.txt
: > "$times_file"
ticks=$(getconf CLK_TCK)
# CPU seconds (user and system, in ticks) of this shell's finished children.
children_cpu() {
  local fields
  read -r -a fields < /proc/$$/stat
  echo $(( fields[15] + fields[16] ))
}
stage_end() {
  [ -n "$stage_name" ] || return 0
  local wall cpu line
  wall=$(( $(date +%s%N) / 1000000 - stage_wall ))
  cpu=$(( ($(children_cpu) - stage_cpu) * 1000 / ticks ))
  line=$(printf '%-46s wall %6d.%d s   cpu %6d.%d s' "$stage_name" \
    $(( wall / 1000 )) $(( wall % 1000 / 100 )) $(( cpu / 1000 )) $(( cpu % 1000 / 100 )))
  echo "$line" >> "$times_file"
  # The last stage's line goes to the file only: ctest's summary closes the output.
  [ "${1:-}" = quiet ] || echo "-- $line"
  stage_name=""
}
stage() {
  stage_end
  stage_name=$1
  echo "== $stage_name"
  stage_wall=$(( $(date +%s%N) / 1000000 ))
  stage_cpu=$(children_cpu)
}

stage "dependencies"
scripts/install-deps.sh --tests

# Every build folder of this clone, and of other clones, shares its objects
# through ccache: paths inside the clone are hashed relative to it, and the
# folder a compiler runs in is not hashed.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
jobs=$(nproc)

stage "build (tests and benchmarks)"
cmake -S . -B build -DVELMOR_TESTS=ON -DVELMOR_BENCH=ON -DVELMOR_WERROR=ON \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
cmake --build build -j"$jobs"

stage "style: clang-format, shellcheck, clang-tidy"
scripts/check-style.sh build

stage "sanitized build"
cmake -S . -B build-sanitize -DVELMOR_TESTS=ON -DVELMOR_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build-sanitize -j"$jobs" --target encoder_test unit_test trust_test \
  velmor-password-encrypt velmor-protect keyring_test keyring_control

xvfb_pid=""
trap '[ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true' EXIT
if [ -z "${DISPLAY:-}" ]; then
  # -noreset: the server must not restart when the last program disconnects.
  for display in $(seq 90 120); do
    [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ] && continue
    Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    xvfb_pid=$!
    export DISPLAY=":$display"
    break
  done
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
fi

# The unit tests, the stores bound to the login keyring (a keyring daemon of
# their own) and the window driven end to end, all sanitized. The plain build
# runs everything else; the window end to end runs in both.
stage "sanitized: unit, keyring, window end to end"
(cd build-sanitize && ctest --output-on-failure -j"$jobs" -L '^sanitized$')

if [ "${VELMOR_WINDOWS:-0}" = 1 ]; then
  stage "Windows: cross build, resources, the x86_64 program under Wine"
  scripts/build-windows.sh
  tests/windows/run.sh
fi

stage "fuzzing protected strings for ${VELMOR_FUZZ_SECONDS:-120} s"
scripts/fuzz.sh "${VELMOR_FUZZ_SECONDS:-120}"

stage "benchmarks, quick: every figure"
bench/run.sh --quick --build build

# Everything the sanitized build did not run (the sanitized build covers the
# unit and keyring tests).
stage "every other test"
status=0
(cd build && ctest --output-on-failure -j"$jobs" -LE '^(unit|keyring)$') || status=$?
stage_end quiet
exit $status
