#!/usr/bin/env bash
# Builds the benchmarks (Release) and runs them all, printing every figure
# with its target and writing bench/RESULTS.md.
#   bench/run.sh [--quick]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DVELMOR_BENCH=ON -DVELMOR_TESTS=ON >/dev/null
cmake --build build-bench -j"$(nproc)" --target protect_bench keystroke_bench \
  velmor-startup-probe velmor-latency-probe bare-wx-frame bare-gtk-window velmor-protect
xvfb_pid=""
trap '[ -z "$xvfb_pid" ] || kill "$xvfb_pid"' EXIT
if [ -z "${DISPLAY:-}" ]; then
  Xvfb :89 -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY=:89
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
fi
python3 bench/run.py build-bench "$@"
