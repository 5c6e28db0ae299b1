#!/usr/bin/env bash
# Installs what is missing, builds the release build and starts the most complete program there is.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh
cmake --preset release >/dev/null
cmake --build --preset release
bin=build/release
if [ -x "$bin/app/ZentrigoEx" ]; then
  exec "$bin/app/ZentrigoEx" "$@"
fi
echo "run: the workstation program ZentrigoEx is not built yet." >&2
for demo in tools/window-demo; do
  if [ -x "$bin/$demo" ]; then
    echo "run: starting $demo, the most complete program so far." >&2
    exec "$bin/$demo" "$@"
  fi
done
echo "run: no runnable program exists yet; the libraries were built in $bin." >&2
