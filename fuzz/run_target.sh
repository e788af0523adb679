#!/usr/bin/env bash
# run_target.sh <fuzz binary> <work dir> <runs> <corpus dir>...
# Runs a libFuzzer target for a fixed number of inputs, starting from every input of the given
# corpora (absent ones are skipped). New inputs and any crash go to the work dir, never into the
# committed corpora; a crash fails the run, and its input is left there to be kept.
set -euo pipefail
binary=$1 work=$2 runs=$3
shift 3
rm -rf "$work"
mkdir -p "$work/corpus"
corpora=()
for dir in "$@"; do
  [ -d "$dir" ] && corpora+=("$dir")
done
# A fixed seed makes a CI failure repeatable; detect_leaks stays on as in the other tests.
exec "$binary" -runs="$runs" -seed=1 -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$work/" "$work/corpus" "${corpora[@]}"
