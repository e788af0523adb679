#!/usr/bin/env bash
# fuzz-campaign.sh [seconds] [target...]: a long libFuzzer run of each fuzz target (every target
# by default) for `seconds` each (default 3600), CORVANE_JOBS targets at a time (default 2).
# Each target grows its own corpus in build/fuzz/campaign/<target>/corpus from the committed
# seeds and crashes; a crash or hang is left there as crash-*/timeout-*/oom-*. Keep each such
# input in fuzz/crashes/<target>/ with its fix. Ends with the executions and findings per target.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-3600}
shift || true
"$root/scripts/build.sh" fuzz
build="$root/build/fuzz/fuzz"
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for bin in "$build"/fuzz_*; do targets+=("$(basename "$bin" | sed 's/^fuzz_//')"); done
fi
python3 "$root/fuzz/make_chd_seeds.py" "$root/tests/media/make_disc_fixtures.py" \
  "$build/chd_fixture_seeds" >/dev/null

run_one() {
  local name=$1 work="$root/build/fuzz/campaign/$1"
  mkdir -p "$work/corpus"
  local corpora=("$work/corpus")
  for dir in "$root/fuzz/seeds/$name" "$root/fuzz/crashes/$name"; do
    [ -d "$dir" ] && corpora+=("$dir")
  done
  [ "$name" = chd ] && corpora+=("$build/chd_fixture_seeds")
  # A copy of the binary, so rebuilding the tree meanwhile leaves the campaign alone; keep going
  # after a finding, so one campaign reports everything it meets.
  cp "$build/fuzz_$name" "$work/fuzz_$name"
  "$work/fuzz_$name" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
    -print_final_stats=1 -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -artifact_prefix="$work/" "${corpora[@]}" >"$work/log.txt" 2>&1 || true
}
export -f run_one
export root build seconds
printf '%s\n' "${targets[@]}" | xargs -P "${CORVANE_JOBS:-2}" -I{} bash -c 'run_one {}'

printf '%-16s %14s %8s %s\n' target executions corpus findings
for name in "${targets[@]}"; do
  work="$root/build/fuzz/campaign/$name"
  execs=$( (grep -o 'stat::number_of_executed_units: [0-9]*' "$work/log.txt" || true) |
    awk '{s += $2} END {print s + 0}')
  if [ "$execs" = 0 ]; then
    # Fork mode reports progress lines instead of final stats.
    execs=$( (grep -o '^#[0-9]*' "$work/log.txt" || true) | tail -1 | tr -d '#')
  fi
  corpus=$(find "$work/corpus" -type f | wc -l)
  findings=$(find "$work" -maxdepth 1 -name 'crash-*' -o -maxdepth 1 -name 'timeout-*' \
               -o -maxdepth 1 -name 'oom-*' | wc -l)
  printf '%-16s %14s %8s %s\n' "$name" "${execs:-?}" "$corpus" "$findings"
done
