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
# Python's own interpreter ahead of any version manager's shim, which costs far more to start
# than the checks the tests run with it.
python_dir=$(python3 -c 'import os, sys; print(os.path.dirname(sys.executable))')
export PATH="$python_dir:$PATH"
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} \
  ctest -j "$(nproc)" --output-on-failure --no-tests=error "$@"
