#!/usr/bin/env bash
# Sets up this machine, builds everything with warnings as errors, runs every
# test (each test that needs a display starts its own Xvfb), then runs the
# engine, search, file, platform and application tests again under
# AddressSanitizer and UBSan, and the fuzz targets for a fixed number of inputs.
# Build output is kept in build/*.log and shown only when a build fails; the
# run ends with the summary of every test run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
jobs="$(nproc)"
mkdir -p "$root/build"

# Runs a build step with its output in the log $1, shown only when it fails.
quietly() {
  local log="$1"
  shift
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    echo "test: the build failed: $* (the log is $log)" >&2
    exit 1
  fi
}
summary=()

quietly "$root/build/test-build.log" bash "$root/scripts/build.sh" "$root/build/test" -DBRIMLET_WERROR=ON
ctest --test-dir "$root/build/test" --output-on-failure -j"$jobs" | tee "$root/build/test-ctest.log"
summary+=("tests: $(grep -E 'tests passed' "$root/build/test-ctest.log" | tail -n 1)")

cmake -S "$root" -B "$root/build/sanitize" -DCMAKE_BUILD_TYPE=Debug -DBRIMLET_WERROR=ON \
  -DBRIMLET_SANITIZE=ON -DBRIMLET_BENCH=OFF >/dev/null
quietly "$root/build/sanitize-build.log" cmake --build "$root/build/sanitize" -j"$jobs"
# GNUstep keeps objects alive until exit by design, so the suites run without the
# leak check; bench_leaks runs brimlet --bench with it and fails on a leak of ours.
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$root/build/sanitize" --output-on-failure -j"$jobs" \
  -R '^(text|files|search|app|platform|fuzz_.*|bench_leaks)$' | tee "$root/build/sanitize-ctest.log"
summary+=("under the sanitizers: $(grep -E 'tests passed' "$root/build/sanitize-ctest.log" | tail -n 1)")

# Fuzzing (libFuzzer, clang, with the sanitizers and the text store's invariant
# checks): each target runs a fixed number of inputs grown from its corpus in
# the tree (at most 20 s each); new inputs go to a scratch directory, a
# failing one to build/fuzz.
fuzz="$root/build/fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIMLET_FUZZ=ON \
  -DBRIMLET_SANITIZE=ON -DBRIMLET_BENCH=OFF \
  "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link -DBRIMLET_CHECK_INVARIANTS=1 -idirafter $(gcc -print-file-name=include)" \
  >/dev/null
quietly "$root/build/fuzz-build.log" cmake --build "$fuzz" -j"$jobs" --target fuzz_load_bytes fuzz_save_round_trip \
  fuzz_edit_script
for target in load_bytes save_round_trip edit_script; do
  scratch="$(mktemp -d)"
  if ! LSAN_OPTIONS=suppressions="$root/tests/sanitize/lsan.supp" "$fuzz/tests/fuzz/fuzz_$target" \
    -runs=100000 -max_total_time=20 -artifact_prefix="$fuzz/$target-" "$scratch" \
    "$root/tests/fuzz/corpus/$target" >"$fuzz/$target.log" 2>&1; then
    tail -n 40 "$fuzz/$target.log" >&2
    rm -rf "$scratch"
    echo "fuzz_$target failed; the input is in $fuzz" >&2
    exit 1
  fi
  rm -rf "$scratch"
  summary+=("fuzz_$target: $(grep -E 'DONE' "$fuzz/$target.log" | tail -n 1)")
done

echo
echo "Summary"
printf '  %s\n' "${summary[@]}"
