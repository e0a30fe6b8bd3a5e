#!/usr/bin/env bash
# Time from launch to the first frame (`brimlet --bench`) and peak memory, for
# an empty document and for 1 MB, 100 MB and 1 GB UTF-8 files, side by side in
# one run with the floor (cat of the same file to /dev/null) and a bare GNUstep
# program that opens an empty window and ends after its first display.
# Then, for the same files, the in-process start-up sequence with the document
# loaded and displayed (startup_bench, built next to brimlet in bench/).
# Run by hand:  bench/startup_bench.sh path/to/brimlet [runs]
# Figures are medians of `runs` (default 5) warm-cache runs; the 1 GB file
# exists on disk only while it is measured.
set -euo pipefail

brimlet="$(realpath "$1")"
runs="${2:-5}"
inprocess="$(dirname "$brimlet")/bench/startup_bench"
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/bench/bench_session.sh"

# The bare window program, built with the program's own runtime door.
c++ -std=c++20 -O2 -I"$root/src" "$root/bench/bare_window.cc" -o "$work/bare_window" \
  -Wl,--no-as-needed -lgnustep-gui -lgnustep-base -lobjc

# Median wall time and median peak resident set of a command (its own
# output discarded), timed around /usr/bin/time, which reports the memory.
measure() {
  local times=() mems=() i
  for ((i = 0; i < runs; i++)); do
    local start end
    start=$(date +%s%N)
    /usr/bin/time -o "$work/time.txt" -f "%M" "$@" >/dev/null 2>"$work/stderr.txt" ||
      { echo "command failed: $* ($(cat "$work/stderr.txt"))" >&2; exit 1; }
    end=$(date +%s%N)
    times+=("$(((end - start) / 1000))")
    mems+=("$(tail -n1 "$work/time.txt")")
  done
  local t m
  t=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")
  m=$(printf '%s\n' "${mems[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")
  printf '%9.1f ms %8.1f MB' "$(echo "$t / 1000" | bc -l)" "$(echo "$m / 1024" | bc -l)"
}

# In-process start-up with the document loaded, then a display: mean of three
# iterations and the peak memory of the whole run.
inprocess_row() {
  local name="$1" doc="$2" out
  [[ -x "$inprocess" ]] || return 0
  out="$(/usr/bin/time -o "$work/time.txt" -f "%M" "$inprocess" --benchmark_format=csv "$doc" 2>/dev/null |
    awk -F, '/StartUpToFirstDisplay/ {print $3}')"
  inprocess_rows+="$(printf '%-8s | %9.1f ms %8.1f MB' "$name" "$out" "$(echo "$(tail -n1 "$work/time.txt") / 1024" | bc -l)")"$'\n'
}
inprocess_rows=""

printf '%-8s | %-24s | %-24s | %-24s\n' "document" "brimlet --bench" "floor: cat" "bare GNUstep window"
printf '%s\n' "---------+--------------------------+--------------------------+-------------------------"
bare="$(measure "$work/bare_window" -GSSuppressAppIcon YES)"
printf '%-8s | %s | %-24s | %s\n' "empty" "$(measure "$brimlet" --bench)" "-" "$bare"
inprocess_row empty -
for entry in 1MB:1048576 100MB:104857600 1GB:1073741824; do
  name="${entry%%:*}" size="${entry##*:}"
  file="$work/doc-$name.txt"
  make_lines "$file" "$size"
  cat "$file" >/dev/null
  printf '%-8s | %s | %s | %s\n' "$name" "$(measure "$brimlet" --bench "$file")" \
    "$(measure cat "$file")" "$bare"
  inprocess_row "$name" "$file"
  rm -f "$file"
done

if [[ -n "$inprocess_rows" ]]; then
  echo
  printf '%-8s | %-24s\n' "document" "start-up + load + display, in process"
  printf '%s\n' "---------+-------------------------------------"
  printf '%s' "$inprocess_rows"
fi
