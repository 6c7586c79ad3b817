#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the unit tests, the
# keyring tests and the window typed into under AddressSanitizer and
# UndefinedBehaviorSanitizer, the window in process, the built program driven
# end to end on an X display, the command line, the packages, the fuzzers and
# the benchmarks (every figure produced; no timing is judged). Starts Xvfb
# when there is no display. With VELMOR_WINDOWS=1 it also cross-builds the
# Windows programs and tests them (the x86_64 one under Wine). A failing
# build or style check stops the run; a test stage that fails does not stop
# the later ones, and the exit status is then 1.
#
# Each stage's wall-clock and CPU time is printed as it ends and kept in
# build/test-times.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
started=$(date +%s)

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
  echo "-- $line"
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

stage "build: tests and benchmarks, and sanitized"
cmake -S . -B build -DVELMOR_TESTS=ON -DVELMOR_BENCH=ON -DVELMOR_WERROR=ON \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
cmake --build build -j"$jobs"
cmake -S . -B build-sanitize -DVELMOR_TESTS=ON -DVELMOR_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build-sanitize -j"$jobs" --target encoder_test unit_test trust_test \
  velmor-password-encrypt velmor-protect keyring_test keyring_control

stage "style: clang-format, shellcheck, clang-tidy"
scripts/check-style.sh build

xvfb_pid=""
trap '[ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true' EXIT
if [ -z "${DISPLAY:-}" ]; then
  # For the benchmarks: every test that needs a screen starts a display of its own.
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

# The sanitized build runs the unit tests, the stores bound to the login
# keyring (each test with a keyring daemon of its own) and the window driven
# end to end; the plain build runs everything else, and the window end to end
# again. Both run at once, each test on a display and a bus of its own: most
# of the tests' time is spent waiting for a window, a daemon or a time limit,
# so several run on each processor. Each build's summary is shown whole when
# both have ended.
stage "tests: sanitized and plain, side by side"
test_jobs=$(( jobs * 3 ))
status=0
(cd build-sanitize && ctest --output-on-failure -j"$test_jobs" -L '^sanitized$') \
  > build/tests-sanitized.log 2>&1 &
sanitized_pid=$!
(cd build && ctest --output-on-failure -j"$test_jobs" -LE '^(unit|keyring)$') \
  > build/tests-plain.log 2>&1 &
plain_pid=$!
wait "$sanitized_pid" || status=1
wait "$plain_pid" || status=1
for part in sanitized plain; do
  echo "-- the $part build's tests (build/tests-$part.log):"
  cat "build/tests-$part.log"
done

if [ "${VELMOR_WINDOWS:-0}" = 1 ]; then
  stage "Windows: cross build, resources, the x86_64 program under Wine"
  scripts/build-windows.sh || status=1
  tests/windows/run.sh || status=1
fi

stage "fuzzing protected strings for ${VELMOR_FUZZ_SECONDS:-120} s"
scripts/fuzz.sh "${VELMOR_FUZZ_SECONDS:-120}" || status=1

stage "benchmarks, quick: every figure"
bench/run.sh --quick --build build || status=1
stage_end
total=$(( $(date +%s) - started ))
echo "-- all stages: wall $total s" | tee -a "$times_file"
[ $status -eq 0 ] && echo "== every test passed" || echo "== FAILED: see the stages above"
exit $status
