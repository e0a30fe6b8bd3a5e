#!/usr/bin/env bash
# Sets up this machine, builds everything with warnings as errors, runs every
# test (each test that needs a display starts its own Xvfb), then runs the
# engine, search and file tests again under AddressSanitizer and UBSan.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
jobs="$(nproc)"

bash "$root/scripts/build.sh" "$root/build/test" -DBRIMLET_WERROR=ON
ctest --test-dir "$root/build/test" --output-on-failure -j"$jobs"

cmake -S "$root" -B "$root/build/sanitize" -DCMAKE_BUILD_TYPE=Debug -DBRIMLET_WERROR=ON \
  -DBRIMLET_SANITIZE=ON -DBRIMLET_BENCH=OFF >/dev/null
cmake --build "$root/build/sanitize" -j"$jobs" --target test_text test_files test_search
# GNUstep keeps objects alive until exit by design; leaks are not what this run looks for.
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$root/build/sanitize" --output-on-failure -j"$jobs" -R '^(text|files|search)$'
