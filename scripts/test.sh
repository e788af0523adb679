#!/usr/bin/env bash
# Installs what is missing, builds every test with the sanitizers and runs them all.
# Extra arguments go to ctest (for example: -L core).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" test
cd "$root/build/test"
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} \
  ctest -j "$(nproc)" --output-on-failure --no-tests=error "$@"
