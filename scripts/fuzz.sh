#!/usr/bin/env bash
# Fuzzes with libFuzzer, the given seconds split between two targets that run
# side by side (so the wall time is about half): the parsing and opening of
# protected strings, and a password's conversion to the ANSI code page of
# every locale in the table, protected and opened again. Then, for a quarter
# of the seconds, two runs side by side of a third: a catalog file in the
# locale folders, checked, read and asked for every text the program shows.
#   scripts/fuzz.sh [seconds]        (default 120)
# Seeds for the first come from the committed golden blobs, for the third from
# the build's catalogs. Exits non-zero on a crash, a leak or a mismatch,
# showing that target's whole output; inputs that fail are kept in
# build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-120}
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: scripts/fuzz.sh [seconds]   (a whole number of seconds, at least 1)" >&2
  exit 2
fi
# libFuzzer takes -max_total_time=0 as no limit: each target gets at least 1 s.
unprotect_seconds=$(( (seconds + 1) / 2 ))
text_seconds=$(( seconds / 2 ))
[ "$text_seconds" -ge 1 ] || text_seconds=1
catalog_seconds=$(( seconds / 4 ))
[ "$catalog_seconds" -ge 1 ] || catalog_seconds=1
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DVELMOR_FUZZ=ON -DVELMOR_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target unprotect_fuzzer text_fuzzer catalog_fuzzer
corpus=build-fuzz/corpus
text_corpus=build-fuzz/text-corpus
catalog_corpus=build-fuzz/catalog-corpus
# A crashing input is written here, not into the current folder.
artifacts=build-fuzz/artifacts
mkdir -p "$corpus" "$text_corpus" "$catalog_corpus" "$artifacts"
grep -v '^#' tests/data/golden/blobs.txt | while read -r name _ _ _ _ blob; do
  printf '%s\n' "$blob" > "$corpus/golden-$name"
done
# The two targets run side by side, each for its share of the time; each
# one's output is kept whole, and shown whole when it fails.
declare -A pids
# Waits for each target named, and shows its final figures, or its whole
# output when it failed.
finish() {
  local target
  for target in "$@"; do
    if wait "${pids[$target]}"; then
      echo "-- $target: passed; its final figures (whole output in build-fuzz/$target.log):"
      grep -E '^(stat::|Done )' "build-fuzz/$target.log" || true
    else
      echo "-- $target: FAILED; its whole output (inputs that fail are in $artifacts/):"
      cat "build-fuzz/$target.log"
      status=1
    fi
    unset "pids[$target]"
  done
}
trap 'kill "${pids[@]}" 2>/dev/null || true' EXIT
echo "-- protected strings, ${unprotect_seconds} s; passwords to the ANSI code page, ${text_seconds} s"
build-fuzz/unprotect_fuzzer -max_total_time="$unprotect_seconds" -print_final_stats=1 \
  -max_len=4096 -artifact_prefix="$artifacts/unprotect-" "$corpus" \
  > build-fuzz/unprotect.log 2>&1 &
pids[unprotect]=$!
build-fuzz/text_fuzzer -max_total_time="$text_seconds" -print_final_stats=1 \
  -max_len=1024 -artifact_prefix="$artifacts/text-" "$text_corpus" \
  > build-fuzz/text.log 2>&1 &
pids[text]=$!
status=0
finish unprotect text

# The catalogs the fuzzing build compiled are the third's seeds.
for catalog in build-fuzz/locale/*/LC_MESSAGES/*.mo; do
  language=${catalog#build-fuzz/locale/}
  cp "$catalog" "$catalog_corpus/seed-${language%%/*}.mo"
done
echo "-- catalog files, ${catalog_seconds} s, two runs side by side"
for run in 1 2; do
  build-fuzz/catalog_fuzzer -max_total_time="$catalog_seconds" -print_final_stats=1 \
    -max_len=65536 -dict=tests/fuzz/catalog.dict \
    -artifact_prefix="$artifacts/catalog-" "$catalog_corpus" \
    > "build-fuzz/catalog-$run.log" 2>&1 &
  pids[catalog-$run]=$!
done
finish catalog-1 catalog-2
exit $status
