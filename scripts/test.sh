#!/usr/bin/env bash
# Sets up this machine, builds everything with warnings as errors, runs every
# test (each test that needs a display starts its own Xvfb), then runs the
# engine, search, file, platform and application tests again under
# AddressSanitizer and UBSan, and the fuzz targets for a fixed number of inputs.
# Build output is kept in build/*.log and shown only when a build fails. Each
# step says when it starts and how long it took; a failed step does not stop
# the run (only the steps that need what it built are skipped), and the run
# ends with the summary of every step, then exits non-zero if any failed.
# Last it checks that the tests wrote nothing under your home and left no
# process and no folder in /tmp behind.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
started=$SECONDS
summary=()
failed=0

note() { echo "test: $*" >&2; }
passed() { summary+=("passed  $1"); }
failure() {
  summary+=("FAILED  $1")
  failed=1
}
finish() {
  echo
  echo "Summary ($((SECONDS - started)) s in all)"
  printf '  %s\n' "${summary[@]}"
  if [[ $failed -ne 0 ]]; then
    echo "test: some steps failed (above); the logs are in $root/build" >&2
    exit 1
  fi
  exit 0
}

# Runs a command as a named step: a line when it starts, one when it ends with
# the seconds it took. Returns the command's status.
step() {
  local name="$1" t=$SECONDS status=0
  shift
  note "$name …"
  "$@" || status=$?
  note "$name … $((SECONDS - t)) s$([[ $status -ne 0 ]] && echo ", failed (status $status)")"
  return $status
}

# Runs a build command with its output in the log $1, shown only when it fails.
quietly() {
  local log="$1"
  shift
  if ! "$@" >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "test: the build failed: $* (the whole log is $log)" >&2
    return 1
  fi
}

# Runs a command with its output in the log $1 only.
quietly_into() {
  local log="$1"
  shift
  "$@" >"$log" 2>&1
}

# The closing line of a ctest run ("100% tests passed, 0 tests failed out of 17").
ctest_result() { grep -E 'tests passed' "$1" | tail -n 1; }

if ! step "installing what is missing (scripts/setup.sh)" bash "$root/scripts/setup.sh"; then
  failure "setup: scripts/setup.sh could not install the packages (above); nothing was built"
  finish
fi
jobs="$(nproc)"
mkdir -p "$root/build"

# What the tests may not leave behind is judged against the state before them.
marker="$root/build/.tests-started"
touch "$marker"
leftovers="$root/build/leftover-processes.txt"
: >"$leftovers"
# Entries of /tmp that are ours; the X and ICE socket folders that the first
# server of a fresh system makes are shared by every program and stay.
tmp_entries() {
  find /tmp -mindepth 1 -maxdepth 1 -user "$(id -u)" ! -name .X11-unix ! -name .ICE-unix 2>/dev/null | sort
}
tmp_before="$(tmp_entries)"
watch="$root/build/leftover_watch"
if ! quietly "$root/build/leftover_watch.log" cc -O2 -Wall -Wextra -Werror -o "$watch" \
  "$root/tests/support/leftover_watch.c"; then
  failure "build of tests/support/leftover_watch.c (the log is $root/build/leftover_watch.log)"
  finish
fi
# Runs ctest (arguments after the log's name) under the watch that ends and
# names what the tests leave running, its output shown and kept in the log $1.
run_ctest() {
  local log="$1"
  shift
  "$watch" "$leftovers" ctest "$@" 2>&1 | tee "$log"
}

# The test tree and its tests.
if step "building the test tree (build/test)" quietly "$root/build/test-build.log" \
  bash "$root/scripts/build.sh" "$root/build/test" -DBRIMLET_WERROR=ON; then
  log="$root/build/test-ctest.log"
  if step "running the tests" run_ctest "$log" --test-dir "$root/build/test" --output-on-failure -j"$jobs"; then
    passed "tests: $(ctest_result "$log")"
  else
    failure "tests: $(ctest_result "$log" || echo "ctest did not finish") (the output is $log)"
  fi
else
  failure "build of the test tree (the log is $root/build/test-build.log)"
fi

# The same suites under AddressSanitizer and UBSan. GNUstep keeps objects alive
# until exit by design, so the suites run without the leak check; bench_leaks
# runs brimlet --bench with it and fails on a leak of ours.
if step "building the sanitizer tree (build/sanitize)" quietly "$root/build/sanitize-build.log" \
  bash "$root/scripts/build.sh" "$root/build/sanitize" -DCMAKE_BUILD_TYPE=Debug -DBRIMLET_WERROR=ON \
  -DBRIMLET_SANITIZE=ON -DBRIMLET_BENCH=OFF; then
  log="$root/build/sanitize-ctest.log"
  if ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    step "running the tests under the sanitizers" run_ctest "$log" --test-dir "$root/build/sanitize" \
    --output-on-failure -j"$jobs" -R '^(text|files|search|app|platform|fuzz_.*|bench_leaks)$'; then
    passed "under the sanitizers: $(ctest_result "$log")"
  else
    failure "under the sanitizers: $(ctest_result "$log" || echo "ctest did not finish") (the output is $log)"
  fi
else
  failure "build of the sanitizer tree (the log is $root/build/sanitize-build.log)"
fi

# Fuzzing (libFuzzer, clang, with the sanitizers and the text store's invariant
# checks): each target runs a fixed number of inputs grown from its corpus in
# the tree (at most 20 s each); new inputs go to a scratch directory, a failing
# one to build/fuzz.
fuzz="$root/build/fuzz"
# The targets are those tests/fuzz/CMakeLists.txt lists.
read -r -a targets < <(sed -n 's/^set(BRIMLET_FUZZ_TARGETS \(.*\))$/\1/p' "$root/tests/fuzz/CMakeLists.txt")
if [[ ${#targets[@]} -eq 0 ]]; then
  failure "fuzzing: no targets found in tests/fuzz/CMakeLists.txt (set(BRIMLET_FUZZ_TARGETS ...))"
elif step "building the fuzz targets (build/fuzz, clang)" quietly "$root/build/fuzz-build.log" bash -c '
    CC=clang CXX=clang++ cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIMLET_FUZZ=ON \
      -DBRIMLET_SANITIZE=ON -DBRIMLET_BENCH=OFF \
      "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link -DBRIMLET_CHECK_INVARIANTS=1 -idirafter $(gcc -print-file-name=include)" &&
    cmake --build "$2" -j"$3" --target "${@:4}"' _ "$root" "$fuzz" "$jobs" "${targets[@]/#/fuzz_}"; then
  for target in "${targets[@]}"; do
    scratch="$(mktemp -d /tmp/brimlet-fuzz-XXXXXX)"
    log="$fuzz/$target.log"
    rm -f "$fuzz/$target-"*
    status=0
    LSAN_OPTIONS=suppressions="$root/tests/sanitize/lsan.supp" step "fuzzing $target (100000 inputs or 20 s)" \
      quietly_into "$log" "$watch" "$leftovers" "$fuzz/tests/fuzz/fuzz_$target" -runs=100000 -max_total_time=20 \
      -artifact_prefix="$fuzz/$target-" "$scratch" "$root/tests/fuzz/corpus/$target" || status=$?
    rm -rf "$scratch"
    if [[ $status -eq 0 ]]; then
      passed "fuzz_$target: $(grep -E 'DONE' "$log" | tail -n 1)"
      continue
    fi
    tail -n 40 "$log" >&2
    input="$(ls "$fuzz/$target-"* 2>/dev/null | head -n 1)"
    if grep -q 'ERROR: LeakSanitizer' "$log"; then
      # A leak shows when the target exits, after every input: the file libFuzzer
      # saves then is only the last input, not one that makes anything fail.
      failure "fuzz_$target: LeakSanitizer found memory that was never freed when the target exited (a leak of the program or of a library it calls, not an input that crashes: the allocation's stack is in $log; a library's own lifetime tables belong in tests/sanitize/lsan.supp)"
    elif [[ -n "$input" ]]; then
      failure "fuzz_$target: the input $input makes the target fail (a crash, a sanitizer report or a failed check: see $log); replay it with $fuzz/tests/fuzz/fuzz_$target $input"
    else
      failure "fuzz_$target: the fuzzer ended with status $status and saved no input (see $log)"
    fi
  done
else
  failure "build of the fuzz targets (the log is $root/build/fuzz-build.log)"
fi

# Nothing left behind: no process (the watch above ended and named them), no
# folder or file of ours in /tmp, nothing written under the home directory.
if [[ -s "$leftovers" ]]; then
  failure "processes left running by the tests (ended now): $(paste -sd ';' "$leftovers")"
else
  passed "no process left running by the tests"
fi
tmp_after="$(tmp_entries)"
left_tmp="$(comm -13 <(echo "$tmp_before") <(echo "$tmp_after") | paste -sd ' ')"
if [[ -n "$left_tmp" ]]; then
  failure "left in /tmp by the tests: $left_tmp"
else
  passed "nothing left in /tmp"
fi
home="${HOME:-}"
if [[ -n "$home" && "$home" != / && -d "$home" ]]; then
  # The checkout itself (and its build trees) may lie under the home directory.
  written="$(find "$home" -xdev -path "$root" -prune -o -newer "$marker" -print 2>/dev/null | grep -vxF "$home" |
    head -n 20 | paste -sd ' ')"
  if [[ -n "$written" ]]; then
    failure "written under your home ($home) by the tests: $written"
  else
    passed "nothing written under your home ($home)"
  fi
fi
finish
