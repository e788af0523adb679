#!/usr/bin/env bash
# Builds the optimised benchmarks and runs them; arguments go to Google Benchmark
# (for example: --benchmark_filter=crc32).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" bench
exec "$root/build/bench/bench/corvane_bench" "$@"
