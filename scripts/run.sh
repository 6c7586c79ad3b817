#!/usr/bin/env bash
# Installs what is missing, builds, and starts Velmor Password Encrypt.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DVELMOR_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)"
exec build/velmor-password-encrypt "$@"
