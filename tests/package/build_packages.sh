#!/usr/bin/env bash
# Makes the .deb packages of a build into a folder of their own, one cpack at
# a time per build (cpack installs the build tree first).
#   build_packages.sh BUILD_DIR OUT_DIR [COMPONENT...]
# With components (cli, gui), only their packages.
set -euo pipefail
build=$(cd "$1" && pwd)
out=$2
shift 2
mkdir -p "$out"
out=$(cd "$out" && pwd)
only=()
if [ $# -gt 0 ]; then
  components=$(IFS=';'; echo "$*")
  only=(-D "CPACK_COMPONENTS_ALL=$components")
fi
if ! (cd "$build" && flock .cpack-lock cpack -G DEB -B "$out" "${only[@]}" >"$out/cpack.log" 2>&1); then
  cat "$out/cpack.log"
  echo "cpack failed"
  exit 1
fi
