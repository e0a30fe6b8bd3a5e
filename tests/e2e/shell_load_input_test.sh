#!/usr/bin/env bash
# Typing while a file loads, with the real binary: the file's reads go at a set
# pace (the slow_read module, LD_PRELOAD), so its load still runs while
# xdotool types, moves to the end and quits. Nothing typed is lost: what was
# typed lands where it would have after a whole load, as the saved bytes show;
# SIGTERM and SIGHUP during the load keep it too, and end the program promptly
# when nothing was typed.
# $1: the brimlet binary, $4: the slow_read module.
set -euo pipefail

# shellcheck source=tests/e2e/e2e_lib.sh
source "$(dirname "$0")/e2e_lib.sh" load-input "$1"
shim="$4"
[[ -f "$shim" ]] || fail "no slow_read module at '$shim'"

# 24 MB of numbered lines with Turkish letters (so a byte count is no character count).
python3 - "$work/original.txt" <<'PY'
import sys
with open(sys.argv[1], "w", encoding="utf-8") as out:
    for n in range(600000):
        out.write(f"satır {n:07d}: çabuk kahverengi tilki ğüşiöç\n")
PY
size=$(stat -c %s "$work/original.txt")

# Starts brimlet on a fresh copy of the file (as $work/big.txt) whose reads go at 3 MB/s
# (some 8 s for the file), and checks that its load is still running.
start_slow() {
  cp "$work/original.txt" "$work/big.txt"
  rm -f "$work/read-done"
  start_app LD_PRELOAD="$shim" BRIMLET_SLOW_READ_FILE="$work/big.txt" BRIMLET_SLOW_READ_RATE=3000000 \
    BRIMLET_SLOW_READ_DONE="$work/read-done" "$work/big.txt"
  still_loading "the window appeared"
}

still_loading() {
  [[ ! -e "$work/read-done" ]] || fail "the file was read whole before $1: the test needs a running load"
}

wait_read() {
  for _ in $(seq 300); do
    [[ -e "$work/read-done" ]] && return 0
    sleep 0.1
  done
  fail "the file was not read within 30 s"
}

# As expect_bytes, with a short message for files of megabytes.
expect_same() {
  [[ -f "$1" ]] || fail "$3: $1 was not written"
  cmp -s "$1" "$2" || fail "$3: $1 ($(stat -c %s "$1") bytes) differs from the expected $(stat -c %s "$2") bytes: $(cmp "$1" "$2" 2>&1 | head -n1); starts $(head -c 40 "$1" | od -An -c | tr -s ' \n' ' ')"
}

ended_within() {
  local seconds="$1" what="$2"
  for _ in $(seq "$((seconds * 10))"); do
    kill -0 "$app_pid" 2>/dev/null || {
      wait "$app_pid" 2>/dev/null || true
      app_pid=""
      return 0
    }
    sleep 0.1
  done
  fail "brimlet still runs $seconds s after $what"
}

# 1. Keys during the load: typed at the start, Ctrl+End, typed at the end; saved with Ctrl+S.
start_slow
xdotool type --delay 30 "Önce "
xdotool key --delay 30 ctrl+End
xdotool type --delay 30 "sonra"
still_loading "the keys were typed"
wait_read
expect_title "• big.txt — Brimlet"
press ctrl+s
expect_title "big.txt — Brimlet"
{
  printf 'Önce '
  cat "$work/original.txt"
  printf 'sonra'
} >"$work/expected-keys.txt"
expect_same "$work/big.txt" "$work/expected-keys.txt" "keys typed during the load"
stop_app

# 2. SIGTERM during the load with typing: the typing is applied once the load ends,
#    then the usual question, whose Save writes it; then the program ends.
start_slow
xdotool type --delay 30 "kaydet "
still_loading "the keys were typed"
kill -TERM "$app_pid"
sleep 0.5
kill -0 "$app_pid" 2>/dev/null || fail "SIGTERM with typing waiting for the load ended the program: the typing is lost"
wait_read
expect_active " " "the Save changes? question"
press Return
ended_within 10 "Save in the question of a SIGTERM"
{
  printf 'kaydet '
  cat "$work/original.txt"
} >"$work/expected-term.txt"
expect_same "$work/big.txt" "$work/expected-term.txt" "SIGTERM during the load after typing, then Save"

# 3. SIGTERM during the load with nothing typed: the load stops and the program ends at once.
start_slow
kill -TERM "$app_pid"
ended_within 2 "SIGTERM during the load"
still_loading "the program ended"
cmp -s "$work/big.txt" "$work/original.txt" || fail "the file changed"

# 4. SIGHUP during the load with typing: the typing goes into a recovery file with the whole text.
start_slow
xdotool type --delay 30 "kurtar "
still_loading "the keys were typed"
kill -HUP "$app_pid"
ended_within 30 "SIGHUP"
recovery="$(sed -n 's/^Brimlet: the unsaved changes are kept in //p' "$work/app.log")"
[[ -n "$recovery" && -f "$recovery" ]] || fail "no recovery file named: $(cat "$work/app.log")"
{
  printf 'kurtar '
  cat "$work/original.txt"
} >"$work/expected-hup.txt"
expect_same "$recovery" "$work/expected-hup.txt" "SIGHUP during the load after typing"
cmp -s "$work/big.txt" "$work/original.txt" || fail "the hang-up changed the file itself"
echo "file of $size bytes: keys, SIGTERM and SIGHUP during its load kept"
