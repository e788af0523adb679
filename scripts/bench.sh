#!/usr/bin/env bash
# Builds the optimised benchmarks and runs both programs; arguments go to Google Benchmark
# (for example: --benchmark_filter=crc32).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" bench
"$root/build/bench/bench/corvane_bench" "$@"
# The benchmarks that present in a window, a program of their own.
exec "$root/build/bench/bench/corvane_window_bench" "$@"
