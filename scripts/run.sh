#!/usr/bin/env bash
# Installs what is missing, builds the optimised program and runs it. Without arguments it runs
# the bundled BIOS and its demo headless on the software renderer; arguments go to the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" release
if [ "$#" -eq 0 ]; then
  set -- --headless --renderer software
fi
exec "$root/build/release/corvane" "$@"
