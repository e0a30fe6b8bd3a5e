#!/usr/bin/env bash
# The real binary under its own X server and window manager, with a small
# clipboard manager running (tests/support/clipboard_manager.c): Ctrl+A and
# Ctrl+C put a 3 MB Turkish text on the clipboard, which xclip reads back
# byte for byte; the find field is used (Ctrl+F, a pattern, Return); no
# GNUstep pasteboard server is started for any of it; Ctrl+Q quits, and the
# text the program copied is then served by the clipboard manager, to which
# the program handed it at exit. A second program on a second display with
# the same user's temporary directory copies there, and each display keeps
# its own copy.
# $1: the brimlet binary; $2: the tests' XDND source, beside which the
# clipboard manager is built.
set -euo pipefail

# shellcheck source=tests/e2e/e2e_lib.sh
source "$(dirname "$0")/e2e_lib.sh" clipboard "$1"
manager_bin="$(dirname "$2")/clipboard_manager"
[[ -x "$manager_bin" ]] || fail "no clipboard manager at $manager_bin"

manager_pid="" second_pid="" second_xvfb=""
stop_extra() {
  end_process "$second_pid"
  end_process "$manager_pid"
  end_process "$second_xvfb"
}
on_cleanup stop_extra

# No GNUstep pasteboard server with our temporary directory.
expect_no_pasteboard_server() {
  local pid
  for pid in $(pgrep -x gpbs || true); do
    if tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -qxF "TEMP=$TEMP"; then
      fail "$1: a GNUstep pasteboard server runs for the program (pid $pid)"
    fi
  done
}

"$manager_bin" >"$work/manager.out" &
manager_pid=$!
for _ in $(seq 50); do
  grep -qx ready "$work/manager.out" 2>/dev/null && break
  sleep 0.1
done
grep -qx ready "$work/manager.out" || fail "the clipboard manager did not start"

# About 3 MB of Turkish lines, with a pattern to find on line 7.
{
  for i in $(seq 1 6); do echo "satır $i çğıİöşü ÇĞÖŞÜ"; done
  echo "line 7 has a NeedLe"
  for i in $(seq 8 60000); do echo "satır $i: Ağaç gölgesinde şöyle bir düşündü, İstanbul'a gitmeli."; done
} >"$work/doc.txt"

start_app "$work/doc.txt"
expect_title "doc.txt — Brimlet"

press ctrl+a ctrl+c
xclip -o -selection clipboard >"$work/copied.txt" || fail "xclip found nothing on the clipboard after Ctrl+C"
expect_bytes "$work/copied.txt" "$work/doc.txt" "the copy read by xclip"

press ctrl+Home ctrl+f
type_keys "needle"
press Return Escape
expect_no_pasteboard_server "after Copy and the find field"

# Quitting hands the clipboard to the manager.
press ctrl+q
for _ in $(seq 100); do
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$app_pid" 2>/dev/null && fail "Ctrl+Q did not end the program"
wait "$app_pid" 2>/dev/null || true
app_pid=""
grep -qx "saved $(stat -c %s "$work/doc.txt")" "$work/manager.out" ||
  fail "the clipboard manager was not handed the copy: $(cat "$work/manager.out")"
xclip -o -selection clipboard >"$work/kept.txt" || fail "the clipboard is empty after the program quit"
expect_bytes "$work/kept.txt" "$work/doc.txt" "the clipboard kept by the manager"

# A second display of the same user (same temporary directory): each keeps its own copy.
exec 4>"$work/displayfd2"
Xvfb -displayfd 4 -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
second_xvfb=$!
exec 4>&-
for _ in $(seq 100); do
  [[ -s "$work/displayfd2" ]] && break
  sleep 0.1
done
[[ -s "$work/displayfd2" ]] || fail "the second Xvfb did not start"
second=":$(head -n1 "$work/displayfd2")"
printf 'ikinci ekran: Öküz\n' >"$work/second.txt"
DISPLAY="$second" "$brimlet" "$work/second.txt" >"$work/second.log" 2>&1 &
second_pid=$!
second_wid=""
for _ in $(seq 150); do
  second_wid="$(DISPLAY="$second" xdotool search --onlyvisible --name ' — Brimlet$' 2>/dev/null | head -n1 || true)"
  [[ -n "$second_wid" ]] && break
  sleep 0.1
done
[[ -n "$second_wid" ]] || fail "no window on the second display"
sleep 1
DISPLAY="$second" xdotool windowfocus --sync "$second_wid" key --delay 40 ctrl+a ctrl+c
sleep 0.5
DISPLAY="$second" xclip -o -selection clipboard >"$work/second_copied.txt" ||
  fail "the copy on the second display is not on that display"
expect_bytes "$work/second_copied.txt" "$work/second.txt" "the second display's clipboard"
xclip -o -selection clipboard >"$work/kept_again.txt" || fail "the first display's clipboard went away"
expect_bytes "$work/kept_again.txt" "$work/doc.txt" "the first display's clipboard after a copy on the second"
expect_no_pasteboard_server "after the copy on the second display"
echo "PASS"
