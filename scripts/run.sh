#!/usr/bin/env bash
# Installs what is missing, builds the optimised program and runs it. Without arguments it runs
# the bundled BIOS and its demo on the software renderer, in a window when a display is there
# and headless otherwise; arguments go to the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" release
if [ "$#" -eq 0 ]; then
  if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    set -- --no-launcher --renderer software
  else
    set -- --headless --renderer software
  fi
fi
exec "$root/build/release/corvane" "$@"
