#!/usr/bin/env bash
# Keeps the style by machine: clang-format over every C/C++ file, shellcheck
# over every script, and clang-tidy's checks that catch real faults over the
# program's own code (src/, platform/ for this system, tools/), each source
# again only when what clang-tidy reads of it has changed.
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
# One clang-tidy per processor; a source that passed is checked again only
# when what clang-tidy reads of it changes (scripts/tidy.py).
scripts/tidy.py "$build" "${own[@]}" || status=1

exit $status
