#!/usr/bin/env bash
# Fuzzes the parsing and opening of protected strings with libFuzzer.
#   scripts/fuzz.sh [seconds]        (default 120)
# Seeds come from the committed golden blobs. Exits non-zero on a crash or leak.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-120}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DVELMOR_FUZZ=ON -DVELMOR_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target unprotect_fuzzer
corpus=build-fuzz/corpus
mkdir -p "$corpus"
grep -v '^#' tests/data/golden/blobs.txt | while read -r name _ _ _ _ blob; do
  printf '%s\n' "$blob" > "$corpus/golden-$name"
done
build-fuzz/unprotect_fuzzer -max_total_time="$seconds" -print_final_stats=1 \
  -max_len=4096 "$corpus" 2>&1 | tail -n 20
