#!/usr/bin/env bash
# The real binary under its own X server and window manager, driven with
# xdotool: the find bar in replace mode (Ctrl+Alt+F) is used with the mouse
# as a user would, with quick clicks (press and release at once), the first
# of them the first click of the process. One click into the replace field
# moves the focus ring there and gives it the keys: the typed replacement
# shows at once and Return there replaces the selected match; one click on
# Replace All replaces the rest.
# The file saved at the end shows both byte for byte.
# A regression test for lost clicks and keys: the first press of a
# process made GNUstep's back end wait for the notification server, and the
# release read meanwhile was queued before the press, so the field kept the
# keys until a second click, and that click was lost.
# $1: the brimlet binary ($2, the tests' XDND source, is not used here).
set -euo pipefail

# shellcheck source=tests/e2e/e2e_lib.sh
source "$(dirname "$0")/e2e_lib.sh" find-clicks "$1"

printf 'aaa\nbab\n' >"$work/doc.txt"
start_app "$work/doc.txt"
expect_title "doc.txt — Brimlet"
window_geometry

# The bar in replace mode is 84 points high over the top of the text: the
# find row, the options row, then the replace field with Replace and
# Replace All at the right.
replace_row=$((content_top + 70))
# Where the first two letters typed into the empty replace field are drawn,
# between the caret's places before and after them.
typed_region="11x16+$((X + 15))+$((content_top + 62))"
# A quick click, as xdotool's own click: the release follows the press at once.
quick_click() { xdotool mousemove "$1" "$2" sleep 0.3 click 1; sleep 0.5; }

press ctrl+alt+f
# Typing the pattern selects its first match.
type_keys "a"

# The fields' borders, away from their texts.
find_strip="40x26+$((X + 200))+$((content_top + 1))"
replace_strip="40x26+$((X + 200))+$((content_top + 57))"
shot before_click

# 1. One click into the replace field, and the typed text shows there.
quick_click $((X + 300)) "$replace_row"
shot clicked
# The focus ring went over whole: each field looks as the other one did.
[[ "$(differing before_click clicked "$replace_strip" "$find_strip")" -eq 0 ]] ||
  fail "the find field still shows the focus after the click into the replace field"
[[ "$(differing before_click clicked "$find_strip" "$replace_strip")" -eq 0 ]] ||
  fail "the replace field clicked into does not show the focus ring whole"
type_keys "XY"
shot typed
[[ "$(differing clicked typed "$typed_region")" -gt 0 ]] ||
  fail "the replacement typed after one click into the replace field does not show there"

# 2. Return in the replace field replaces the selected match.
press Return
expect_title "• doc.txt — Brimlet"

# 3. One click on Replace All replaces the other matches; Ctrl+S saves them.
quick_click $((X + WIDTH - 53)) "$replace_row"
press ctrl+s
expect_title "doc.txt — Brimlet"
printf 'XYXYXY\nbXYb\n' >"$work/expected"
expect_bytes "$work/doc.txt" "$work/expected" "the file saved after Return and one click on Replace All"
stop_app

echo "PASS"
