#!/usr/bin/env bash
# Opening a further file from outside while a document is open, as a user
# feels it: the time from the request until a window titled with the new
# file's name is on the screen. Brimlet gets the platform's request
# (`gopen -a brimlet FILE`, which reaches application:openFile:) and starts a
# new process for it; side by side in the same run, mousepad and geany
# (when installed) are asked the same with `mousepad FILE` / `geany FILE`,
# which hand the file to their running instance. Also the case of a blank
# Brimlet window, which takes the file itself.
# Run by hand:  bench/open_from_outside.sh path/to/brimlet [runs]
# Figures are medians of `runs` (default 5), in milliseconds; a window is
# looked for every few milliseconds, so they carry that much jitter.
set -euo pipefail

brimlet="$(realpath "$1")"
runs="${2:-5}"
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/bench/bench_session.sh"

mkdir -p "$work/files"

for i in $(seq 0 "$runs"); do printf 'file %d\nline two\n' "$i" >"$work/files/f$i.txt"; done
printf 'the open document\n' >"$work/files/first.txt"

ms() { date +%s%N; }
# Milliseconds from now until a visible window whose name matches $1 exists.
time_until_window() {
  local start="$1" pattern="$2"
  for _ in $(seq 4000); do
    if xdotool search --onlyvisible --name "$pattern" >/dev/null 2>&1; then
      echo $((($(ms) - start) / 1000000))
      return 0
    fi
    sleep 0.003
  done
  echo "timeout"
}
median() { sort -n | awk '{a[NR]=$1} END {print (NR ? a[int((NR+1)/2)] : "-")}'; }
wait_window() { time_until_window "$(ms)" "$1" >/dev/null; }

# Brimlet: a modified document, so every further file starts a process of its own.
"$brimlet" "$work/files/first.txt" >/dev/null 2>&1 &
pids+=($!)
wait_window '^first.txt — Brimlet$'
sleep 1
xdotool type --delay 20 "x"
sleep 0.5
results=()
for i in $(seq 1 "$runs"); do
  start="$(ms)"
  gopen -a brimlet "$work/files/f$i.txt" >/dev/null 2>&1 &
  results+=("$(time_until_window "$start" "^f$i.txt — Brimlet$")")
  sleep 0.5
done
echo "brimlet new process: median $(printf '%s\n' "${results[@]}" | median) ms (runs: ${results[*]})"
pkill -9 -f "^$brimlet" || true
sleep 0.5

# Brimlet, blank window: the file opens in it.
results=()
for i in $(seq 1 "$runs"); do
  "$brimlet" >/dev/null 2>&1 &
  pid=$!
  wait_window '^Untitled — Brimlet$'
  sleep 0.5
  start="$(ms)"
  gopen -a brimlet "$work/files/f$i.txt" >/dev/null 2>&1 &
  results+=("$(time_until_window "$start" "^f$i.txt — Brimlet$")")
  kill -9 "$pid"
  wait "$pid" 2>/dev/null || true
  sleep 0.3
done
echo "brimlet blank window: median $(printf '%s\n' "${results[@]}" | median) ms (runs: ${results[*]})"

for peer in mousepad geany; do
  command -v "$peer" >/dev/null || { echo "$peer: not installed"; continue; }
  "$peer" "$work/files/first.txt" >/dev/null 2>&1 &
  pids+=($!)
  wait_window "first.txt"
  sleep 2
  results=()
  for i in $(seq 1 "$runs"); do
    start="$(ms)"
    "$peer" "$work/files/f$i.txt" >/dev/null 2>&1 &
    results+=("$(time_until_window "$start" "f$i.txt")")
    sleep 0.5
  done
  echo "$peer running instance: median $(printf '%s\n' "${results[@]}" | median) ms (runs: ${results[*]})"
  pkill -9 -x "$peer" || true
  sleep 0.5
done
