#!/usr/bin/env bash
# Builds the benchmarks (Release, in build-bench) and runs them all, printing
# every figure with its target and writing bench/RESULTS.md.
#   bench/run.sh [--quick] [--build DIR]
# --quick: the shortest runs that still produce every figure, written to the
#          build folder instead of bench/RESULTS.md (the test command runs this).
# --build DIR: build the benchmarks in that existing build folder, with its
#          own build type, instead of build-bench (the test command reuses its
#          build so that nothing is compiled twice).
set -euo pipefail
cd "$(dirname "$0")/.."
usage="usage: bench/run.sh [--quick] [--build DIR]"
quick=()
build="build-bench"
while [ $# -gt 0 ]; do
  case $1 in
    --quick) quick=(--quick) ;;
    --build)
      if [ $# -lt 2 ] || [ -z "$2" ]; then echo "$usage" >&2; exit 2; fi
      [ -f "$2/CMakeCache.txt" ] || { echo "bench/run.sh: $2 is not a configured build folder" >&2; exit 2; }
      build=$2
      shift ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
  shift
done
scripts/install-deps.sh --tests
if [ "$build" = build-bench ]; then
  cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DVELMOR_BENCH=ON -DVELMOR_TESTS=ON >/dev/null
else
  cmake -S . -B "$build" -DVELMOR_BENCH=ON >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target protect_bench keystroke_bench \
  velmor-startup-probe velmor-latency-probe bare-wx-frame bare-gtk-window velmor-protect
xvfb_pid=""
trap '[ -z "$xvfb_pid" ] || kill "$xvfb_pid"' EXIT
if [ -z "${DISPLAY:-}" ]; then
  Xvfb :89 -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY=:89
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
fi
python3 bench/run.py "$build" "${quick[@]}"
