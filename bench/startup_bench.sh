#!/usr/bin/env bash
# Time from launch to the first frame (`brimlet --bench`) and peak memory, for
# an empty document and for 1 MB, 100 MB, 1 GB and (when the machine has the
# memory and the disk) 4 GB UTF-8 files, side by side in one run with two
# floors, cat of the same file to /dev/null and read_floor (the whole file read
# into fresh memory on the threads the load uses, in the same pieces), and a
# bare GNUstep program that opens an empty window and ends after its first display.
# Then, through X with drawwait (a private Xvfb and openbox), for each file: the
# first screen drawn, the complete load (screen settled and the process idle,
# which a load still running on helper threads is not), the peak memory, and
# the key latency at the start of the file and after Ctrl+End at its end.
# Then, for the same files, the in-process start-up sequence with the document
# loaded and displayed (startup_bench, built next to brimlet in bench/).
# Run by hand:  bench/startup_bench.sh path/to/brimlet [runs] [path/to/drawwait.c]
# Figures are medians of `runs` (default 5) warm-cache runs; the drawwait source
# is ../shared/tools/drawwait.c beside the repository unless given (its table is
# left out when there is none). Each large file exists on disk only while it is
# measured.
set -euo pipefail

brimlet="$(realpath "$1")"
runs="${2:-5}"
inprocess="$(dirname "$brimlet")/bench/startup_bench"
root="$(cd "$(dirname "$0")/.." && pwd)"
drawwait_src="${3:-$root/../shared/tools/drawwait.c}"
source "$root/bench/bench_session.sh"

# The bare window program, built with the program's own runtime door.
c++ -std=c++20 -O2 -I"$root/src" "$root/bench/bare_window.cc" -o "$work/bare_window" \
  -Wl,--no-as-needed -lgnustep-gui -lgnustep-base -lobjc
# The read floor, with the load's own piece threads.
c++ -std=c++20 -O2 -I"$root/src" "$root/bench/read_floor.cc" "$root/src/files/piece_threads.cc" \
  -o "$work/read_floor" -pthread
drawwait=""
if [[ -f "$drawwait_src" ]]; then
  cc -O2 -o "$work/drawwait" "$drawwait_src" -lX11 -lXext -lXtst && drawwait="$work/drawwait"
fi

# The documents measured: 4 GB only with room for the file on disk twice over and,
# in memory, for the file in the page cache beside the editor's copy and a margin.
sizes=(1MB:1048576 100MB:104857600 1GB:1073741824)
available_kb=$(awk '/^MemAvailable:/ {print $2}' /proc/meminfo)
disk_kb=$(df -Pk "$work" | awk 'NR == 2 {print $4}')
if ((available_kb > 14 * 1024 * 1024 && disk_kb > 8 * 1024 * 1024)); then
  sizes+=(4GB:4294967296)
else
  echo "4 GB left out: $((available_kb / 1024)) MB of memory free, $((disk_kb / 1024)) MB of disk" >&2
fi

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

# The median of numbers on standard input.
median() { sort -g | awk '{v[NR] = $1} END {print NR ? v[int((NR + 1) / 2)] : "nan"}'; }
# One field (key=value) of a drawwait line.
field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p; s/^$1=\([^ ]*\).*/\1/p" <<<"$2" | head -n1; }

# Through X: medians of `runs` starts with keys at the start of the document and
# as many with Ctrl+End first, the key at its end.
drawwait_row() {
  local name="$1" doc="$2" i line drawn=() idle=() hwm=() start=() end=()
  [[ -n "$drawwait" ]] || return 0
  for ((i = 0; i < runs; i++)); do
    # The keys typed leave a journal of unsaved changes, which the next start would offer back.
    rm -rf "$XDG_STATE_HOME/brimlet"
    line="$("$drawwait" -t 180 -D 30 -L 9 -- "$brimlet" "$doc" 2>/dev/null | tail -n1)"
    [[ "$(field status "$line")" == ok ]] || { echo "drawwait: $line" >&2; return 0; }
    drawn+=("$(field t_drawn_ms "$line")") idle+=("$(field t_idle_ms "$line")")
    hwm+=("$(field hwm_kb "$line")") start+=("$(field keylat_med_ms "$line")")
    rm -rf "$XDG_STATE_HOME/brimlet"
    line="$("$drawwait" -t 180 -D 30 -K "ctrl+End sleep300" -L 9 -- "$brimlet" "$doc" 2>/dev/null | tail -n1)"
    end+=("$(field keylat_med_ms "$line")")
  done
  drawwait_rows+="$(printf '%-8s | %9.1f ms | %9.1f ms | %8.1f MB | %7.1f ms | %7.1f ms' "$name" \
    "$(printf '%s\n' "${drawn[@]}" | median)" "$(printf '%s\n' "${idle[@]}" | median)" \
    "$(echo "$(printf '%s\n' "${hwm[@]}" | median) / 1024" | bc -l)" \
    "$(printf '%s\n' "${start[@]}" | median)" "$(printf '%s\n' "${end[@]}" | median)")"$'\n'
}
drawwait_rows=""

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

printf '%-8s | %-24s | %-24s | %-24s | %-24s\n' "document" "brimlet --bench" "floor: read in pieces" \
  "floor: cat" "bare GNUstep window"
printf '%s\n' "---------+--------------------------+--------------------------+--------------------------+-------------------------"
bare="$(measure "$work/bare_window" -GSSuppressAppIcon YES)"
: >"$work/empty.txt"
printf '%-8s | %s | %-24s | %-24s | %s\n' "empty" "$(measure "$brimlet" --bench)" "-" "-" "$bare"
inprocess_row empty -
drawwait_row empty "$work/empty.txt"
for entry in "${sizes[@]}"; do
  name="${entry%%:*}" size="${entry##*:}"
  file="$work/doc-$name.txt"
  make_lines "$file" "$size"
  cat "$file" >/dev/null
  printf '%-8s | %s | %s | %s | %s\n' "$name" "$(measure "$brimlet" --bench "$file")" \
    "$(measure "$work/read_floor" "$file")" "$(measure cat "$file")" "$bare"
  inprocess_row "$name" "$file"
  drawwait_row "$name" "$file"
  rm -f "$file"
done

if [[ -n "$drawwait_rows" ]]; then
  echo
  printf '%-8s | %-12s | %-12s | %-11s | %-10s | %-10s\n' "document" "first screen" "loaded" "peak" \
    "key start" "key end"
  printf '%s\n' "---------+--------------+--------------+-------------+------------+-----------"
  printf '%s' "$drawwait_rows"
fi

if [[ -n "$inprocess_rows" ]]; then
  echo
  printf '%-8s | %-24s\n' "document" "start-up + load + display, in process"
  printf '%s\n' "---------+-------------------------------------"
  printf '%s' "$inprocess_rows"
fi
