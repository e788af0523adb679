#!/usr/bin/env bash
# build.sh <variant>: configures and builds one variant into build/<variant>.
#   release  optimised program (-O2)
#   test     tests with AddressSanitizer and UndefinedBehaviorSanitizer
#   bench    optimised benchmarks
#   fuzz     the fuzz targets with libFuzzer and the sanitizers, built by clang
#   tsan     the GL test program with ThreadSanitizer (frame interpolation runs a thread of its
#            own): then `cd build/tsan && ctest -R InterpTest`
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
variant=${1:-release}
targets=()
case "$variant" in
  release) flags=(-DCORVANE_TESTS=OFF) ;;
  # The sanitizers' reports and a debugger's backtrace read line tables and function names, inlined
  # frames included, which -g1 keeps; the full debug information (types, locals) was a tenth of
  # the build's compile CPU.
  test) flags=(-DCORVANE_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1") ;;
  bench) flags=(-DCORVANE_TESTS=OFF -DCORVANE_BENCH=ON) ;;
  # Line tables are all a fuzzer's report reads; full debug information was a tenth to a
  # quarter of each compile.
  fuzz) flags=(-DCORVANE_FUZZ=ON -DCORVANE_TESTS=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
               -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-O1 -gline-tables-only"
               -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only")
        targets=(--target fuzz_targets) ;;
  tsan) flags=(-DCORVANE_SANITIZE_THREAD=ON -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-O1 -g" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g")
        targets=(--target render_gl_tests) ;;
  *) echo "unknown variant: $variant" >&2; exit 2 ;;
esac
"$root/scripts/install-deps.sh"
# Paths relative to the checkout let every clone and worktree share one compiler cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
cmake -S "$root" -B "$root/build/$variant" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$root/build/$variant" -j "${CORVANE_JOBS:-$(nproc)}" "${targets[@]}"
