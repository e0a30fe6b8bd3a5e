#!/usr/bin/env bash
# The menus from the keyboard, in the real window driven by xdotool: F10
# opens the first menu and the arrows walk to the one wanted, a letter goes
# to an item, Return chooses it and Escape closes; Alt with a letter opens
# the menu of that letter in both languages (Turkish "Dosya" and "Düzen"
# share D: a second Alt+D goes on to Düzen); no Alt chord ever types its
# character. What the keys did is read back from the saved file.
# $1: the brimlet binary.
set -euo pipefail

# shellcheck source=tests/e2e/e2e_lib.sh
source "$(dirname "$0")/e2e_lib.sh" menukeys "$1"

# Saves with Ctrl+S and fails unless the file holds exactly $2 (printf format).
expect_saved() {
  printf "$2" >"$work/want"
  press ctrl+s
  expect_title "$(basename "$1") — Brimlet"
  expect_bytes "$1" "$work/want" "$3"
}

# English. The menu bar: Brimlet, File, Edit, Format, View.
printf 'abc\n' >"$work/en.txt"
start_app "$work/en.txt"
window_geometry
# Below the text's first rows (and the caret), where an open menu drops.
below_rows="400x160+$X+$((content_top + 45))"
shot closed

# Alt chords that open no menu (English titles start with B, F, E, V)
# type nothing; Alt+F opens the File menu and types no "f" either.
press ctrl+End
press alt+x alt+q alt+1 alt+period
press alt+f
shot alt-file
[[ "$(differing closed alt-file "$below_rows")" -gt 0 ]] || fail "Alt+F showed no menu"
press Escape
shot escaped
[[ "$(differing closed escaped "$below_rows")" -eq 0 ]] || fail "Escape left the menu over the text"
type_keys "d"
expect_saved "$work/en.txt" 'abc\nd' "Alt chords typed characters"

# F10 opens the first menu; Right twice is Edit; "s" is Select All, chosen
# with Return; the next key replaces the whole text.
press F10 Right Right s Return
type_keys "z"
expect_saved "$work/en.txt" 'z' "F10, Right, Right, s, Return did not select all"

# Up and Down: the File menu opens on New; Down, Down, Down is Save (past
# Open… and Open Recent), and Up, Down come back to it.
type_keys "y"
expect_title "• en.txt — Brimlet"
press alt+f Down Down Down Up Down Return
expect_title "en.txt — Brimlet"
printf 'zy' >"$work/want"
expect_bytes "$work/en.txt" "$work/want" "File, Down, Down, Down, Up, Down, Return did not save"
stop_app

# Turkish: Dosya and Düzen both start with D; a second Alt+D goes on to
# Düzen, where "t" is Tümünü Seç.
printf 'çğı\n' >"$work/tr.txt"
start_app LANGUAGE=tr LANG=C.UTF-8 "$work/tr.txt"
expect_title "tr.txt — Brimlet"
press alt+d alt+d t Return
type_keys "x"
expect_saved "$work/tr.txt" 'x' "Alt+D, Alt+D, t, Return did not select all in Turkish"
press alt+x alt+w
type_keys "q"
expect_saved "$work/tr.txt" 'xq' "Alt chords typed characters in Turkish"
echo PASS
