#!/usr/bin/env bash
# Opening large files: for files of 60-character lines (100 MB, 1 GB, 4 GB and
# 10 GB by default), side by side in one run:
# - the floor: read_floor, the whole file read into fresh memory on the load's
#   own piece threads, in the same pieces, in a process of its own;
# - in process (load_bench, no window): the call of loadFile to its return
#   (the first screen's text is in the store) and to the end of the load (the
#   whole file in the store and indexed), and the peak memory above the process
#   before the load, for the load in the background and for the whole load
#   (loadWholeFile, as every file loaded before);
# - through X (drawwait under a private Xvfb and openbox, for the sizes in
#   $xsizes, all by default): the first screen drawn, the complete load (screen
#   settled and the process idle), the peak resident memory, a key at the start
#   and one after Ctrl+End at the end, for this program and the old one when
#   given, and geany for the sizes in $gsizes (100 MB and 1 GB by default); and
#   the empty document's first screen.
# Run by hand: bench/load_bench.sh BUILD_DIR [runs] [old brimlet] [drawwait.c]
#   BUILD_DIR holds brimlet and bench/load_bench; figures are medians of `runs`
#   (default 3) warm-cache runs. Environment: sizes="100MB:104857600 ...",
#   xsizes="100MB 1GB" and gsizes="100MB" choose the files; bigfiles=DIR (default the run's own
#   temporary folder) is where each file exists only while it is measured;
#   bigmem_lock=FILE is taken with flock around every file above 3 GB, so that
#   two such runs never share the machine's memory.
set -euo pipefail

build="$(realpath "$1")"
runs="${2:-3}"
old="${3:-}"
root="$(cd "$(dirname "$0")/.." && pwd)"
drawwait_src="${4:-$root/../shared/tools/drawwait.c}"
brimlet="$build/brimlet"
load_bench="$build/bench/load_bench"
[[ -z "$old" ]] || old="$(realpath "$old")"
source "$root/bench/bench_session.sh"

sizes="${sizes:-100MB:104857600 1GB:1073741824 4GB:4294967296 10GB:10737418240}"
xsizes="${xsizes:-100MB 1GB 4GB 10GB}"
gsizes="${gsizes-100MB 1GB}"
bigfiles="${bigfiles:-$work}"
mkdir -p "$bigfiles"

c++ -std=c++20 -O2 -I"$root/src" "$root/bench/read_floor.cc" "$root/src/files/piece_threads.cc" \
  -o "$work/read_floor" -pthread
drawwait=""
if [[ -f "$drawwait_src" ]]; then
  cc -O2 -o "$work/drawwait" "$drawwait_src" -lX11 -lXext -lXtst && drawwait="$work/drawwait"
fi
mkdir -p "$home/geany"

# Lines of 59 characters and a newline (ASCII and Turkish letters), SIZE bytes.
make_60() {
  python3 - "$1" "$2" <<'PY'
import sys
path, size = sys.argv[1], int(sys.argv[2])
line = "Çalışkan öğrenciler gölgede üç gün ıhlamur içti. 0123456789\n".encode()
assert len("Çalışkan öğrenciler gölgede üç gün ıhlamur içti. 0123456789") == 59
block = line * ((1 << 22) // len(line))
with open(path, "wb") as f:
    left = size
    while left > 0:
        piece = block[:left]
        f.write(piece)
        left -= len(piece)
PY
}

median() { sort -g | awk '{v[NR] = $1} END {print NR ? v[int((NR + 1) / 2)] : "nan"}'; }
field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p; s/^$1=\([^ ]*\).*/\1/p" <<<"$2" | head -n1; }

# Median wall time of read_floor in ms.
floor_ms() {
  local i t=() start end
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    "$work/read_floor" "$1"
    end=$(date +%s%N)
    t+=("$(echo "($end - $start) / 1000000" | bc -l)")
  done
  printf '%s\n' "${t[@]}" | median
}

# Medians of load_bench's fields: "first loaded over".
inprocess() {
  local i line first=() loaded=() over=()
  for ((i = 0; i < runs; i++)); do
    # No journal a run before left (the typing through X leaves them) is offered.
    rm -rf "$XDG_STATE_HOME/brimlet"
    line="$("$load_bench" "$@")"
    first+=("$(field first_ms "$line")") loaded+=("$(field loaded_ms "$line")") over+=("$(field over_mb "$line")")
  done
  echo "$(printf '%s\n' "${first[@]}" | median) $(printf '%s\n' "${loaded[@]}" | median) $(printf '%s\n' "${over[@]}" | median)"
}

# The first screen: the time of the first frame drawwait kept (DW_DUMP) that
# differs from the last one in fewer than 60 rows of the screen (the status
# bar's progress and the scroller's knob change while a file loads, the text
# shown does not);
# drawwait's t_drawn (the settled picture) when no frame was kept.
first_screen() {
  python3 - "$1" "$2" <<'PY'
import os, re, sys
folder, fallback = sys.argv[1], sys.argv[2]
def pixels(path):
    with open(path, "rb") as f:
        data = f.read()
    header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", data)
    global width
    width = int(header.group(1))
    return data[header.end():]
frames = sorted((float(re.match(r"f\d+_([0-9.]+)ms", n).group(1)), n) for n in os.listdir(folder) if n.endswith(".ppm"))
if not frames:
    print(fallback)
    sys.exit()
last = pixels(os.path.join(folder, frames[-1][1]))
for t, name in frames:
    now = pixels(os.path.join(folder, name))
    if len(now) == len(last):
        # Rows of the screen that differ: the text shown changes hundreds.
        row = width * 3
        changed = sum(1 for r in range(0, len(now), row) if now[r:r + row] != last[r:r + row])
        if changed < 60:
            print(t)
            sys.exit()
print(fallback)
PY
}

# Through X: medians of drawwait's first screen, complete load, peak, key at the start, key at the end.
xrow() {
  local name="$1" label="$2" doc="$3" i line drawn=() idle=() hwm=() start=() end=() cmd
  shift 3
  cmd=("$@")
  for ((i = 0; i < runs; i++)); do
    rm -rf "$XDG_STATE_HOME/brimlet"
    rm -rf "$work/frames"
    mkdir -p "$work/frames"
    line="$(DW_DUMP="$work/frames" "$drawwait" -t 300 -D 30 -L 9 -- "${cmd[@]}" "$doc" 2>/dev/null | tail -n1)"
    [[ "$(field status "$line")" == ok ]] || { echo "drawwait ${cmd[0]}: $line" >&2; return 0; }
    drawn+=("$(first_screen "$work/frames" "$(field t_drawn_ms "$line")")") idle+=("$(field t_idle_ms "$line")")
    hwm+=("$(field hwm_kb "$line")") start+=("$(field keylat_med_ms "$line")")
    rm -rf "$XDG_STATE_HOME/brimlet"
    line="$("$drawwait" -t 300 -D 30 -K "ctrl+End sleep300" -L 9 -- "${cmd[@]}" "$doc" 2>/dev/null | tail -n1)"
    end+=("$(field keylat_med_ms "$line")")
  done
  rm -rf "$XDG_STATE_HOME/brimlet"
  xrows+="$(printf '%-6s %-8s | %9.1f ms | %9.1f ms | %8.1f MB | %7.1f ms | %7.1f ms' "$name" "$label" \
    "$(printf '%s\n' "${drawn[@]}" | median)" "$(printf '%s\n' "${idle[@]}" | median)" \
    "$(echo "$(printf '%s\n' "${hwm[@]}" | median) / 1024" | bc -l)" \
    "$(printf '%s\n' "${start[@]}" | median)" "$(printf '%s\n' "${end[@]}" | median)")"$'\n'
}
xrows=""

if [[ -n "$drawwait" ]]; then
  : >"$work/empty.txt"
  xrow empty brimlet "$work/empty.txt" "$brimlet"
  [[ -z "$old" ]] || xrow empty old "$work/empty.txt" "$old"
fi

printf '%-6s | %-9s | %-21s | %-21s | %-13s | %-21s\n' "file" "floor" "first screen: bg/whole" \
  "loaded: bg/whole" "loaded/floor" "peak above: bg/whole"
printf '%s\n' "-------+-----------+-----------------------+-----------------------+---------------+----------------------"
for entry in $sizes; do
  name="${entry%%:*}" size="${entry##*:}"
  locked=""
  if ((size > 3 * 1024 * 1024 * 1024)) && [[ -n "${bigmem_lock:-}" ]]; then
    exec 9>"$bigmem_lock"
    flock 9
    locked=yes
  fi
  file="$bigfiles/load-$name.txt"
  make_60 "$file" "$size"
  cat "$file" >/dev/null
  floor="$(floor_ms "$file")"
  read -r bf bl bo <<<"$(inprocess "$file")"
  read -r wf wl wo <<<"$(inprocess --whole "$file")"
  mb=$(echo "$size / 1048576" | bc -l)
  printf '%-6s | %6.0f ms | %7.1f / %7.0f ms | %7.0f / %7.0f ms | %5.2f / %5.2f | %5.2f / %5.2f x file\n' "$name" \
    "$floor" "$bf" "$wf" "$bl" "$wl" "$(echo "$bl / $floor" | bc -l)" "$(echo "$wl / $floor" | bc -l)" \
    "$(echo "$bo / $mb" | bc -l)" "$(echo "$wo / $mb" | bc -l)"
  if [[ -n "$drawwait" && " $xsizes " == *" $name "* ]]; then
    xrow "$name" brimlet "$file" "$brimlet"
    [[ -z "$old" ]] || xrow "$name" old "$file" "$old"
  fi
  if [[ -n "$drawwait" && " $gsizes " == *" $name "* ]]; then
    xrow "$name" geany "$file" geany -c "$home/geany" -i
  fi
  rm -f "$file"
  if [[ -n "$locked" ]]; then
    flock -u 9
    exec 9>&-
  fi
done

if [[ -n "$xrows" ]]; then
  echo
  printf '%-15s | %-12s | %-12s | %-11s | %-10s | %-10s\n' "file, program" "first screen" "loaded" "peak" \
    "key start" "key end"
  printf '%s\n' "----------------+--------------+--------------+-------------+------------+-----------"
  printf '%s' "$xrows"
fi
