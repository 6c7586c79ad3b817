#!/usr/bin/env bash
# Keeps the style by machine: clang-format over every C/C++ file, shellcheck
# over every script, and clang-tidy's checks that catch real faults over the
# program's own code (src/, platform/ for this system, tools/).
#   scripts/check-style.sh BUILD_DIR    (a configured build with compile_commands.json)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
status=0

echo "-- clang-format"
mapfile -t sources < <(git ls-files '*.cpp' '*.h' '*.c' '*.inc' | grep -v '^platform/windows/')
mapfile -t windows < <(git ls-files 'platform/windows/*.cpp' 'platform/windows/*.h')
clang-format --dry-run -Werror "${sources[@]}" "${windows[@]}" || status=1

echo "-- shellcheck"
mapfile -t scripts < <(git ls-files '*.sh' '*.bash')
shellcheck "${scripts[@]}" || status=1

echo "-- clang-tidy"
if [ ! -f "$build/compile_commands.json" ]; then
  echo "no $build/compile_commands.json: configure with -DCMAKE_EXPORT_COMPILE_COMMANDS=ON" >&2
  exit 2
fi
mapfile -t own < <(git ls-files 'src/*.cpp' 'platform/*.cpp' 'tools/*.cpp' | grep -v '^platform/windows/')
# One clang-tidy per processor, each over its share of the files; the logs
# are shown in order once all have finished.
tidy_logs=$(mktemp -d)
trap 'rm -rf "$tidy_logs"' EXIT
jobs=$(nproc)
pids=()
for ((part = 0; part < jobs; part++)); do
  share=()
  for ((i = part; i < ${#own[@]}; i += jobs)); do share+=("${own[i]}"); done
  [ ${#share[@]} -gt 0 ] || continue
  clang-tidy -p "$build" --quiet --warnings-as-errors='*' "${share[@]}" \
    >"$tidy_logs/$part" 2>&1 &
  pids+=($!)
done
for pid in "${pids[@]}"; do
  wait "$pid" || status=1
done
cat "$tidy_logs"/* | grep -v -E \
  '^[0-9]+ warnings? generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter' || true

exit $status
