#!/usr/bin/env bash
# The real binary under its own X server, driven with xdotool: a save of a file
# with a second hard link (rewritten in place) is killed with SIGKILL while it
# writes, until a kill leaves the file holding neither the old nor the new text;
# then a new process opens the file through the Open panel, the question "The
# last save of this file was interrupted." comes up, and Restore (its default
# button) puts the old text back under both names.
# $1: the brimlet binary.
set -euo pipefail

# shellcheck source=tests/e2e/e2e_lib.sh
source "$(dirname "$0")/e2e_lib.sh" interrupted "$1"

# Ctrl+O, then the Open panel: the directory first (with a trailing slash it moves
# there), then the file's name in place of the field's text.
open_with_panel() {
  press ctrl+o
  expect_active "Open" "the Open panel"
  xdotool type --delay 20 "$(dirname "$1")/"
  sleep 0.5
  press ctrl+a
  xdotool type --delay 20 "$(basename "$1")"
  sleep 0.3
  press Return
}

doc="$work/shared.txt"
second="$work/second-name.txt"
old="$work/old.bin"
new="$work/new.bin"
# 24 MB of numbered lines: the in-place rewrite takes long enough to be hit.
seq -f 'line %09g of the text that a killed save must not lose' 1 400000 >"$old"
{ printf 'X'; cat "$old"; } >"$new"

state="$XDG_STATE_HOME/brimlet"
# The document starts with X once the rewrite has begun (the text before the gap,
# one byte, goes first): the kill comes then, while the rest is being written.
cut=""
for attempt in $(seq 10); do
  rm -f "$doc" "$second"
  rm -rf "$state"
  cp "$old" "$doc"
  ln "$doc" "$second"
  start_app "$doc"
  press Home
  type_keys "X"
  expect_title "• shared.txt — Brimlet"
  xdotool key ctrl+s
  for _ in $(seq 20000); do
    [[ "$(head -c1 "$doc")" == X ]] && break
  done
  kill -9 "$app_pid"
  stop_app
  if cmp -s "$doc" "$old" || cmp -s "$doc" "$new"; then
    echo "kill $attempt left a whole file"
    continue
  fi
  cut="$attempt"
  break
done
[[ -n "$cut" ]] || fail "no kill landed inside the rewrite"
echo "kill $cut left $(stat -c %s "$doc") bytes that are neither text"
[[ -n "$(ls -A "$state" 2>/dev/null)" ]] || fail "the killed save kept no copy in $state"

# A blank window opens the file; the question comes up over it.
start_app
open_with_panel "$doc"
expect_active " " "the question about the interrupted save"
press Return
expect_window_back "answering the question with Restore"
expect_title "shared.txt — Brimlet"
expect_bytes "$doc" "$old" "Restore"
expect_bytes "$second" "$old" "Restore, seen through the second hard link"
[[ -z "$(ls -A "$state")" ]] || fail "the copy is still there after Restore: $(ls -A "$state")"
stop_app

# The next open asks nothing.
start_app "$doc"
expect_title "shared.txt — Brimlet"
[[ "$(active_id)" == "$wid" ]] || fail "something came up over the window at a second open: '$(active_name)'"
stop_app
echo "PASS"
