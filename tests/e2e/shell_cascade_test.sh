#!/usr/bin/env bash
# The window of a process started by another one cascades from that one's:
# a file dropped on a window opens in a new process whose window stands 24
# points right of and below it, and a file dropped on that one goes 24
# further (they no longer open exactly on top of each other).
# $1: the brimlet binary, $2: the tests' XDND drop source.
set -euo pipefail

# shellcheck source=tests/e2e/e2e_lib.sh
source "$(dirname "$0")/e2e_lib.sh" cascade "$1"
xdnd_drop="$2"

# The processes started from the first one, and theirs: ended before it.
descendants() {
  local pid
  for pid in $(pgrep -P "$1" 2>/dev/null || true); do
    descendants "$pid"
    echo "$pid"
  done
}
end_others() {
  local pid
  [[ -n "$app_pid" ]] || return 0
  for pid in $(descendants "$app_pid"); do end_process "$pid"; done
}
on_cleanup end_others

# The screen position of the client window $1 as "X Y".
position() { xwininfo -id "$1" | awk '/Absolute upper-left X/ {x = $4} /Absolute upper-left Y/ {y = $4} END {print x, y}'; }

# Drops the file $2 on the window $1 and waits for the window of the new
# process; leaves it in $new_wid.
drop_and_wait() {
  local target="$1" file="$2" name
  name="$(basename "$file")"
  "$xdnd_drop" --timeout 20 --window "$target" "$file" >"$work/drop.log" 2>&1 ||
    fail "the drop of $name was refused: $(cat "$work/drop.log")"
  new_wid=""
  for _ in $(seq 150); do
    new_wid="$(xdotool search --onlyvisible --name "^$name — Brimlet\$" 2>/dev/null | head -n1 || true)"
    [[ -n "$new_wid" ]] && break
    sleep 0.1
  done
  [[ -n "$new_wid" ]] || fail "no window for $name appeared"
  sleep 1
}

printf 'one\n' >"$work/one.txt"
printf 'two\n' >"$work/two.txt"
printf 'three\n' >"$work/three.txt"
start_app "$work/one.txt"
read -r x1 y1 <<<"$(position "$wid")"

drop_and_wait "$wid" "$work/two.txt"
read -r x2 y2 <<<"$(position "$new_wid")"
((x2 == x1 + 24 && y2 == y1 + 24)) ||
  fail "the second window is at $x2,$y2; the first is at $x1,$y1, expected $((x1 + 24)),$((y1 + 24))"

drop_and_wait "$new_wid" "$work/three.txt"
read -r x3 y3 <<<"$(position "$new_wid")"
((x3 == x2 + 24 && y3 == y2 + 24)) ||
  fail "the third window is at $x3,$y3; the second is at $x2,$y2, expected $((x2 + 24)),$((y2 + 24))"
echo "PASS"
