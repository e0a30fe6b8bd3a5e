#!/usr/bin/env bash
# The real binary under its own X server and window manager, driven with
# xdotool: Ctrl+F opens the find bar over the top of the text, the typed
# pattern and Return select the match (the status strip then reads what it
# reads with the caret moved there by keys, and typing replaces the match),
# Escape hides the bar and gives the focus back to the text; Ctrl+L asks for
# a line, 12 and Return put the caret at the start of line 12 (the status
# strip matches Line 12, Col 1 reached by keys). The file saved at the end
# shows both edits byte for byte.
# $1: the brimlet binary ($2, the tests' XDND source, is not used here).
set -euo pipefail

# shellcheck source=tests/e2e/e2e_lib.sh
source "$(dirname "$0")/e2e_lib.sh" find "$1"

# Twenty lines; the pattern ends line 7, written in another case than the one typed.
for i in $(seq 1 20); do
  if [[ "$i" -eq 7 ]]; then echo "line 7 has a NeedLe"; else echo "line $i"; fi
done >"$work/doc.txt"

start_app "$work/doc.txt"
expect_title "doc.txt — Brimlet"
window_geometry
# The strip the bar covers (28 points under the top of the content view),
# less the first 12 pixels, where the caret blinks at the start of line 1.
bar_region="$((WIDTH - 12))x28+$((X + 12))+$content_top"
# Around the match on line 7, away from the caret's places in the references.
match_region="140x50+$((X + 60))+$((content_top + 70))"
shot start

# References made by keys: the caret at the end of line 7, and at the start of line 12.
press Down Down Down Down Down Down End
shot end_of_line_7
press ctrl+Home Down Down Down Down Down Down Down Down Down Down Down
shot start_of_line_12
press ctrl+Home
shot back_home
[[ "$(differing start back_home "$status_region")" -eq 0 ]] || fail "Ctrl+Home did not bring the caret back to Line 1, Col 1"
[[ "$(differing start end_of_line_7 "$status_region")" -gt 0 ]] || fail "the status strip did not follow the keys"

# 1. Ctrl+F shows the bar over the top of the text.
press ctrl+f
shot bar_open
[[ "$(differing back_home bar_open "$bar_region")" -gt 0 ]] || fail "Ctrl+F showed no find bar at the top of the text"
[[ "$(differing back_home bar_open "$status_region")" -eq 0 ]] || fail "opening the bar moved the caret"

# 2. The pattern and Return select the match: the caret is at its end.
type_keys "needle"
press Return
shot found
[[ "$(differing end_of_line_7 found "$status_region")" -eq 0 ]] ||
  fail "after Return the status strip does not read as with the caret at the end of the match"
[[ "$(differing start found "$match_region")" -gt 0 ]] || fail "the selected match is not shown"
expect_title "doc.txt — Brimlet"

# 3. Escape hides the bar: the top of the text is as it was before the bar.
press Escape
shot escaped
[[ "$(differing back_home escaped "$bar_region")" -eq 0 ]] || fail "Escape left the find bar (or its traces) on the text"
# The focus is back in the text: typing replaces the selected match.
type_keys "pin"
expect_title "• doc.txt — Brimlet"

# 4. Ctrl+L, 12 and Return: the caret goes to the start of line 12.
press ctrl+l
expect_active " " "the Go to Line alert"
type_keys "12"
press Return
expect_window_back "Go to Line"
shot went
[[ "$(differing start_of_line_12 went "$status_region")" -eq 0 ]] ||
  fail "after Go to Line 12 the status strip does not read Line 12, Col 1"
type_keys "#"

# 5. Cancel changes nothing: the caret stays after the typed character.
shot before_cancel
press ctrl+l
expect_active " " "the Go to Line alert, again"
type_keys "3"
press Escape
expect_window_back "Go to Line cancelled"
shot after_cancel
[[ "$(differing before_cancel after_cancel "$status_region")" -eq 0 ]] || fail "cancelling Go to Line moved the caret"

# 6. The saved file holds both edits.
press ctrl+s
expect_title "doc.txt — Brimlet"
for i in $(seq 1 20); do
  case "$i" in
    7) echo "line 7 has a pin" ;;
    12) echo "#line 12" ;;
    *) echo "line $i" ;;
  esac
done >"$work/expected"
expect_bytes "$work/doc.txt" "$work/expected" "the file saved after the find and the jump"
stop_app

echo "PASS"
