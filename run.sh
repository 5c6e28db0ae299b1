#!/usr/bin/env bash
# Installs what is missing, builds the release build and starts the workstation program against
# the stand-in engine in its live mode. Without a display the program runs headless and writes a
# picture of its main window every few seconds (of the whole screen, with the overview, when
# ZT_SNAPSHOT_SCREEN=1); Ctrl+C ends it through its normal close.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh
cmake --preset release >/dev/null
cmake --build --preset release
bin=build/release
program="$bin/app/ZentrigoEx"
if [ ! -x "$program" ]; then
  echo "run: $program was not built." >&2
  exit 1
fi
export ZT_ENGINE_LIVE=1
export ZT_SNAPSHOT_PNG="${ZT_SNAPSHOT_PNG:-$PWD/$bin/ZentrigoEx-main.png}"
if [ -n "${DISPLAY:-}" ] && [ -z "${ZT_HEADLESS:-}" ]; then
  echo "run: ZentrigoEx shows its windows on display $DISPLAY." >&2
else
  echo "run: ZentrigoEx runs headless; its main window is written to $ZT_SNAPSHOT_PNG every few seconds." >&2
fi
echo "run: press Ctrl+C to end it." >&2
exec "$program" "$@"
