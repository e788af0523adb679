#!/usr/bin/env bash
# Installs what is missing, builds the optimised program and runs it with the given arguments.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" release
exec "$root/build/release/corvane" "${@:---help}"
