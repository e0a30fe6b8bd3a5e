#!/usr/bin/env bash
# The real binary under its own X server and window manager, driven with
# xdotool: typing into a new window and into a loaded file, moving, deleting,
# the window title, what the text area and the status strip show, the
# interface language from the environment, and --bench. What was typed is
# checked in the saved file's bytes.
# $1: the brimlet binary.
set -euo pipefail

# shellcheck source=tests/e2e/e2e_lib.sh
source "$(dirname "$0")/e2e_lib.sh" shell "$1"

# 1. A new window: untitled, blank; typing marks it modified and shows text.
start_app
expect_title "Untitled — Brimlet"
window_geometry
shot blank
[[ "$(colours blank "$text_region")" -eq 1 ]] || fail "text area of an empty document is not blank"
[[ "$(colours blank "$status_region")" -ge 2 ]] || fail "status strip shows nothing"
blank_status_region="$status_region"

type_keys "Merhaba dünya ğüşiöç"
expect_title "• Untitled — Brimlet"
shot typed
[[ "$(colours typed "$text_region")" -ge 3 ]] || fail "typed text is not shown"
[[ "$(differing blank typed "$status_region")" -gt 0 ]] || fail "status strip did not follow the caret"
# The document holds exactly what was typed: Ctrl+S asks for a name and writes it.
press ctrl+s
expect_active "Save" "the Save panel"
xdotool type --delay 20 "$work/typed.txt"
sleep 0.3
press Return
expect_title "typed.txt — Brimlet"
printf 'Merhaba dünya ğüşiöç' >"$work/typed.expected"
expect_bytes "$work/typed.txt" "$work/typed.expected" "Ctrl+S of the typed text"
expect_window_back "the save"

press Home
shot home
[[ "$(differing typed home "$status_region")" -gt 0 ]] || fail "status strip did not change after Home"
# Back at the start of the line the strip reads "Line 1, Col 1" again, pixel for pixel.
[[ "$(differing blank home "$status_region")" -eq 0 ]] || fail "status strip after Home differs from Line 1, Col 1"

press End BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace \
  BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace
shot erased
[[ "$(differing typed erased "$text_region")" -gt 0 ]] || fail "deleting left the text as it was"
[[ "$(colours erased "$text_region")" -eq 1 ]] || fail "text remains after deleting everything"
expect_title "• typed.txt — Brimlet"
stop_app

# 2. A loaded file: its name in the title, its text shown, typing into it.
printf 'Satır bir\nSatır iki\nüç\n' >"$work/notes.txt"
start_app "$work/notes.txt"
expect_title "notes.txt — Brimlet"
window_geometry
shot loaded
[[ "$(colours loaded "$text_region")" -ge 3 ]] || fail "the loaded file's text is not shown"
# A freshly loaded file has its caret at the start: the same "Line 1, Col 1"
# as the new window showed (the window of this start may stand elsewhere).
[[ "$(differing blank loaded "$blank_status_region" "$status_region")" -eq 0 ]] ||
  fail "status strip of a loaded file is not Line 1, Col 1"
press Down Down
shot moved
[[ "$(differing loaded moved "$status_region")" -gt 0 ]] || fail "status strip did not follow Down"
type_keys "xyz"
expect_title "• notes.txt — Brimlet"
press Up Delete
shot edited
[[ "$(differing moved edited "$text_region")" -gt 0 ]] || fail "the edit is not shown"
# Down Down reached the third line's start, "xyz" went before "üç", Up went to
# the goal the Down presses kept (the first column: typing leaves the goal as
# it was) and Delete took the "S"; Ctrl+S writes exactly that.
press ctrl+s
expect_title "notes.txt — Brimlet"
printf 'Satır bir\natır iki\nxyzüç\n' >"$work/notes.expected"
expect_bytes "$work/notes.txt" "$work/notes.expected" "Ctrl+S after typing, moving and deleting"
stop_app

# 3. The interface language comes from the user's environment. This machine
# has no Turkish locale installed; LC_CTYPE keeps a UTF-8 character type so
# that the X window name can carry the Turkish letters.
start_app LANG=tr_TR.UTF-8 LC_CTYPE=C.UTF-8
expect_title "Adsız — Brimlet"
type_keys "a"
expect_title "• Adsız — Brimlet"
stop_app
start_app LANG=C.UTF-8 LC_MESSAGES=tr_TR.UTF-8 LANGUAGE=tr:en
expect_title "Adsız — Brimlet"
stop_app
start_app LANG=en_GB.UTF-8 LC_CTYPE=C.UTF-8
expect_title "Untitled — Brimlet"
stop_app

# 4. --bench draws the first frame and ends with status 0, also with a file.
for args in "--bench" "--bench $work/notes.txt"; do
  status=0
  # shellcheck disable=SC2086
  timeout 60 "$brimlet" $args >"$work/bench.log" 2>&1 || status=$?
  [[ "$status" -eq 0 ]] || fail "brimlet $args ended with status $status: $(cat "$work/bench.log")"
done

echo "PASS"
