#!/usr/bin/env bash
# Builds Parlora and starts it under Wine (on a virtual display of its own when there is none).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake >/dev/null
cmake --build build/win -j"$(nproc)" --target Parlora
if [ -z "${DISPLAY:-}" ]; then
  # The test harness gives a display, a Wine prefix with a desktop and an audio server.
  T="$PWD/build/run-harness"
  tests/harness/start.sh "$T"
  . "$T/env.sh"
  echo "Parlora runs on display $DISPLAY; screenshot: import -window root -display $DISPLAY shot.png"
  trap 'tests/harness/stop.sh "$T"' EXIT
fi
wine dist/Parlora.exe "$@"
