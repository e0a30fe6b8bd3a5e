#!/usr/bin/env bash
# Copying a large text to another program, end to end through X, for Brimlet
# and its peers in one run: each program opens the same file (20 MB of
# Turkish and ASCII lines unless COPY_MB says otherwise) under a private
# Xvfb with openbox, Ctrl+A selects it all, and then, five times, Ctrl+C is
# pressed and `xclip -o -selection clipboard` reads the clipboard until it
# holds the whole file byte for byte. One line per program: the time from
# Ctrl+C to xclip's last byte (median, min-max of five) and the program's
# CPU time over the same span (median), which counts the copy and the
# serving of the text.
# Run by hand:  bench/clipboard_copy.sh path/to/brimlet [path/to/other/brimlet...]
# geany and mousepad are measured too when installed.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/bench/bench_session.sh"
mb="${COPY_MB:-20}"
file="$work/copy.txt"
make_lines "$file" $((mb * 1000 * 1000))
# Whole lines only, so that every program reads it as UTF-8.
python3 - "$file" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
open(sys.argv[1], "wb").write(data[: data.rfind(b"\n") + 1])
PY
size="$(stat -c %s "$file")"

# CPU time of a process in nanoseconds, all its threads.
cpu_of() {
  local sum=0 t
  for t in /proc/"$1"/task/*/schedstat; do sum=$((sum + $(cut -d' ' -f1 "$t" 2>/dev/null || echo 0))); done
  echo "$sum"
}
now() { date +%s.%N; }

# The top-level window of process $1 (following WM_CLIENT_LEADER for GNUstep's).
window_of() {
  local pid="$1" name="$2" wid=""
  for _ in $(seq 300); do
    wid="$(xdotool search --onlyvisible --name "$name" 2>/dev/null | head -n1 || true)"
    [[ -n "$wid" ]] && { echo "$wid"; return; }
    sleep 0.1
  done
}

measure() {  # label, window-name pattern, command...
  local label="$1" name="$2"
  shift 2
  "$@" "$file" >/dev/null 2>&1 &
  local pid=$!
  pids+=("$pid")
  local wid
  wid="$(window_of "$pid" "$name")"
  if [[ -z "$wid" ]]; then
    echo "$label: no window"
    kill -9 "$pid" 2>/dev/null || true
    return
  fi
  sleep 3  # the load and the first frames
  xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || true
  sleep 0.5
  xdotool key ctrl+a
  sleep 1
  local times=() cpus=()
  for _ in 1 2 3 4 5; do
    local c0 t0 t1 c1 got=0
    c0="$(cpu_of "$pid")"
    t0="$(now)"
    xdotool key ctrl+c
    for _ in $(seq 600); do
      xclip -o -selection clipboard >"$work/out" 2>/dev/null || true
      got="$(stat -c %s "$work/out")"
      [[ "$got" -eq "$size" ]] && cmp -s "$work/out" "$file" && break
      sleep 0.01
    done
    t1="$(now)"
    c1="$(cpu_of "$pid")"
    if [[ "$got" -ne "$size" ]]; then
      echo "$label: xclip got $got of $size bytes"
      break
    fi
    times+=("$(echo "($t1 - $t0) * 1000" | bc -l)")
    cpus+=("$(echo "($c1 - $c0) / 1000000" | bc -l)")
    sleep 0.5
  done
  if ((${#times[@]} == 5)); then
    python3 - "$label" "${times[@]}" "${cpus[@]}" <<'PY'
import statistics, sys
label, values = sys.argv[1], [float(v) for v in sys.argv[2:]]
t, c = values[:5], values[5:]
print(f"{label}: Ctrl+C to xclip's last byte {statistics.median(t):.0f} ms ({min(t):.0f}-{max(t):.0f}), "
      f"program CPU {statistics.median(c):.0f} ms")
PY
  fi
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  sleep 1
}

echo "copy of $size bytes, then xclip -o -selection clipboard"
for brimlet in "$@"; do
  (
    export TEMP="$work/tmp-$RANDOM" && mkdir -m 0700 "$TEMP"
    measure "brimlet $(basename "$(dirname "$(dirname "$brimlet")")")/$(basename "$(dirname "$brimlet")")" \
      ' — Brimlet$' "$brimlet"
    for pid in $(pgrep -x gpbs || true); do
      { tr '\0' '\n' <"/proc/$pid/environ" | grep -qxF "TEMP=$TEMP" && kill "$pid"; } 2>/dev/null || true
    done
  )
done
command -v geany >/dev/null && measure geany 'copy.txt' geany --new-instance --no-session --no-plugins
command -v mousepad >/dev/null && measure mousepad 'copy.txt' mousepad --disable-server
exit 0
