#!/usr/bin/env bash
# stress-check.sh [runs]: the test command (scripts/test.sh) on a busy machine, as CI machines and
# players' machines are. Run by hand before calling the tests settled; never by CI.
#
# The current commit is cloned afresh into a temporary folder and its test command runs there
# `runs` times in a row (3 unless given), while every core is kept busy by a CPU burner (one
# `yes > /dev/null` per core) and a second build of the program runs beside it, made again from
# nothing each time it ends. Unless told otherwise (below), neither clone reads the shared
# compiler cache: each has an empty one of its own, so the first run builds everything as a new
# checkout does.
#
# Prints one line per run (commit, cores, load average at its start and end, result, seconds) and
# ends with status 0 only when every run passed. Each run's whole output is kept in the
# temporary folder, whose name the first line gives; set STRESS_KEEP=1 to keep the folder after
# a run that passed. STRESS_WARM_CACHE=1 lets the tested clone read the shared compiler cache, as
# a CI machine that keeps one does (the second build still starts from an empty cache each time):
# the runs then spend their time on the tests under load rather than on a first build that takes
# an hour on a machine that busy.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-3}
cores=$(nproc)
commit=$(git -C "$root" rev-parse HEAD)
work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-stress.XXXXXX")
echo "stress check: commit $commit, $cores cores, $runs runs, in $work"
if ! git -C "$root" diff --quiet HEAD; then
  echo "note: the working tree has changes that are not committed; the clone tests $commit only"
fi

burners=()
beside_pid=""
stop_load() {
  for pid in "${burners[@]}"; do kill "$pid" 2>/dev/null; done
  # The second build runs in a process group of its own: the group goes with it.
  if [[ -n $beside_pid ]]; then kill -- "-$beside_pid" 2>/dev/null; fi
  wait 2>/dev/null
}
trap stop_load EXIT
trap 'exit 130' INT TERM

for clone in clone beside; do
  if ! git clone --quiet --no-hardlinks "$root" "$work/$clone" ||
    ! git -C "$work/$clone" checkout --quiet "$commit"; then
    echo "cannot clone $root at $commit"
    exit 2
  fi
done

for ((i = 0; i < cores; i++)); do
  yes >/dev/null &
  burners+=($!)
done
# The second build: the release program from an empty build folder and an empty cache, again and
# again, until the runs are over. Its arguments are expanded by the inner shell.
# shellcheck disable=SC2016
setsid bash -c '
  cd "$1" || exit 1
  while :; do
    rm -rf build/release "$2"
    CCACHE_DIR="$2" scripts/build.sh release >>"$3" 2>&1
  done' stress-beside "$work/beside" "$work/beside-ccache" "$work/beside.log" &
beside_pid=$!

load() { cut -d' ' -f1-3 /proc/loadavg; }
failed=0
summary=()
for ((run = 1; run <= runs; run++)); do
  log="$work/run$run.log"
  load_start=$(load)
  start=$(date +%s)
  if [[ ${STRESS_WARM_CACHE:-0} == 1 ]]; then
    (cd "$work/clone" && scripts/test.sh) >"$log" 2>&1
  else
    (cd "$work/clone" && CCACHE_DIR="$work/clone-ccache" scripts/test.sh) >"$log" 2>&1
  fi
  status=$?
  seconds=$(($(date +%s) - start))
  load_end=$(load)
  if ((status == 0)); then
    result=pass
  else
    result="FAIL (status $status)"
    failed=1
  fi
  line="run $run: commit ${commit:0:12}, cores $cores, load $load_start -> $load_end, $result, ${seconds}s"
  summary+=("$line")
  echo "$line"
  if ((status != 0)); then
    # CTest's list of the tests that failed, else the end of the output.
    if grep -q "The following tests FAILED" "$log"; then
      sed -n '/The following tests FAILED/,$p' "$log" | sed 's/^/    /'
    else
      tail -n 20 "$log" | sed 's/^/    /'
    fi
    echo "    whole output: $log"
  fi
done

stop_load
trap - EXIT
echo
echo "stress check of $commit on $cores cores:"
printf '%s\n' "${summary[@]}"
if ((failed == 0)) && [[ ${STRESS_KEEP:-0} != 1 ]]; then
  rm -rf "$work"
else
  echo "outputs kept in $work"
fi
exit "$failed"
