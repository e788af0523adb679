#!/usr/bin/env bash
# Installs what is missing, builds every test with the sanitizers and runs them all.
# Extra arguments go to ctest (for example: -L core).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" test
# The fuzz targets, built by clang with libFuzzer: their bounded runs (label fuzz) join the test
# build's ctest below.
"$root/scripts/build.sh" fuzz
cd "$root/build/test"
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} \
  ctest -j "$(nproc)" --output-on-failure --no-tests=error "$@"
