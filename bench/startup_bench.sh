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
work="$(mktemp -d /tmp/brimlet-startup-bench-XXXXXX)"
xvfb_pid="" wm_pid=""

cleanup() {
  for pid in "$wm_pid" "$xvfb_pid"; do
    [[ -n "$pid" ]] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT

# The bare window program, built with the program's own runtime door.
c++ -std=c++20 -O2 -I"$root/src" "$root/bench/bare_window.cc" -o "$work/bare_window" \
  -Wl,--no-as-needed -lgnustep-gui -lgnustep-base -lobjc

mkdir -p "$work/home/Defaults" "$work/home/Library"
cat >"$work/home/GNUstep.conf" <<CONF
GNUSTEP_USER_CONFIG_FILE=
GNUSTEP_USER_DEFAULTS_DIR=$work/home/Defaults
GNUSTEP_USER_DIR_LIBRARY=$work/home/Library
CONF
export HOME="$work/home" GNUSTEP_CONFIG_FILE="$work/home/GNUstep.conf" LANG=C.UTF-8

exec 3>"$work/displayfd"
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [[ -s "$work/displayfd" ]] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/displayfd")"
openbox --sm-disable >/dev/null 2>&1 &
wm_pid=$!
sleep 1

# UTF-8 text of about `size` bytes: lines of Turkish and ASCII words.
make_file() {
  local path="$1" size="$2"
  python3 - "$path" "$size" <<'PY'
import sys
path, size = sys.argv[1], int(sys.argv[2])
line = "Çalışkan öğrenciler şu ağacın gölgesinde üç gün boyunca ıhlamur içti; the quick brown fox 0123456789\n".encode()
block = line * ((1 << 20) // len(line) + 1)
with open(path, "wb") as f:
    left = size
    while left > 0:
        piece = block[:left]
        f.write(piece)
        left -= len(piece)
PY
}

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
  make_file "$file" "$size"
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
