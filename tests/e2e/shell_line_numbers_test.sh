#!/usr/bin/env bash
# View > Line Numbers in the real program driven by xdotool: off at the first
# start, turned on from the keyboard (Alt+V, L, Return), kept for the next
# start, a click on a number puts the caret at the start of that line (what
# is typed there is read back from the saved file), and in Turkish the item
# is "Satır Numaraları" under Görünüm (Alt+G, S, Return turns it off).
# $1: the brimlet binary.
set -euo pipefail

# shellcheck source=tests/e2e/e2e_lib.sh
source "$(dirname "$0")/e2e_lib.sh" linenumbers "$1"

for i in $(seq 1 60); do echo "line $i of the text"; done >"$work/a.txt"
cp "$work/a.txt" "$work/original.txt"

# The left edge of the text area over ten rows, where the numbers stand when
# shown, with the caret at the text's end far below them (it blinks).
left_edge() {
  window_geometry
  press ctrl+End
  left="26x140+$X+$((content_top + 2))"
}

start_app "$work/a.txt"
left_edge
off_left="$left"
shot off
# Off at first, and nothing stored until the user chooses.
if grep -rqs BrimletLineNumbers "$work/home/Defaults"; then
  fail "a line-numbers setting was stored before any was chosen"
fi

press alt+v l Return
shot on
on_left="$left"
[[ "$(differing off on "$left")" -gt 200 ]] || fail "View > Line Numbers changed nothing at the text's left"
grep -rq "BrimletLineNumbers" "$work/home/Defaults" || fail "the choice was not stored in the user defaults"
stop_app

# The next start shows them again, exactly as before.
start_app "$work/a.txt"
left_edge
shot again
[[ "$(differing on again "$on_left" "$left")" -eq 0 ]] || fail "the line numbers were not shown again at the next start"

# A click on the number of line 5 (rows of the default font are 14 points
# high below the 4-point inset), then a key: typed at that line's start.
row_height=14
press ctrl+Home
xdotool mousemove "$((X + 12))" "$((content_top + 4 + 4 * row_height + row_height / 2))" sleep 0.2 click 1
sleep 0.4
type_keys "X"
{ sed -n '1,4p' "$work/original.txt"; printf 'X'; sed -n '5,$p' "$work/original.txt"; } >"$work/want"
press ctrl+s
expect_title "a.txt — Brimlet"
expect_bytes "$work/a.txt" "$work/want" "a click on line 5's number did not put the caret at its start"
stop_app

# Turkish: Görünüm > Satır Numaraları turns them off, and the text is back where it was.
cp "$work/original.txt" "$work/a.txt"
start_app LANGUAGE=tr LANG=C.UTF-8 "$work/a.txt"
left_edge
shot tr-on
[[ "$(differing on tr-on "$on_left" "$left")" -eq 0 ]] || fail "the Turkish start did not show the stored line numbers"
press alt+g s Return
shot tr-off
[[ "$(differing off tr-off "$off_left" "$left")" -eq 0 ]] || fail "Görünüm > Satır Numaraları did not take the numbers away"
stop_app
echo "line numbers: ok"
