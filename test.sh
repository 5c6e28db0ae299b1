#!/usr/bin/env bash
# Installs what is missing, builds the debug build with sanitizers and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh
cmake --preset dev >/dev/null
cmake --build --preset dev
ctest --preset dev -j "$(nproc)" "$@"
