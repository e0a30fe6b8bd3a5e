#!/usr/bin/env bash
# The window's name as the window manager shows it carries one modified mark,
# the program's own "• ", in both X properties a window manager may read:
# none of GNUstep's "*" before it, and none once the file is saved.
# $1: the brimlet binary.
set -euo pipefail

# shellcheck source=tests/e2e/e2e_lib.sh
source "$(dirname "$0")/e2e_lib.sh" title "$1"

# Fails unless both names of the window are exactly $1.
expect_names() {
  local want="$1" prop got
  for prop in _NET_WM_NAME WM_NAME; do
    got=""
    for _ in $(seq 50); do
      got="$(xprop -id "$wid" "$prop" | sed -n 's/^[^=]*= "\(.*\)"$/\1/p')"
      [[ "$got" == "$want" ]] && break
      sleep 0.1
    done
    [[ "$got" == "$want" ]] || fail "$prop is '$got', expected '$want'"
  done
}

printf 'first line\n' >"$work/notes.txt"
start_app "$work/notes.txt"
expect_names "notes.txt — Brimlet"
type_keys "x"
expect_names "• notes.txt — Brimlet"
press ctrl+s
expect_names "notes.txt — Brimlet"
[[ "$(cat "$work/notes.txt")" == "xfirst line" ]] || fail "Ctrl+S did not save: $(cat "$work/notes.txt")"
stop_app

start_app
type_keys "a"
expect_names "• Untitled — Brimlet"
stop_app
echo "PASS"
