#!/usr/bin/env bash
# A shortcut typed right behind a composition acts after it: through a real
# ibus (Vietnamese telex) on the test's own display, "vieejt" and Ctrl+S at
# once save "việt" (ibus passes Ctrl+S on before it commits the word it
# ended), and "vieejt", Space and Ctrl+S at once save "việt " (the Space,
# held until the commit, comes before the save). Each case is saved once:
# the first save's bytes are the ones checked, and the title then says that
# nothing is left unsaved. The keys leave xdotool 40 ms apart.
# $1: the brimlet binary.
set -euo pipefail

# shellcheck source=tests/e2e/e2e_lib.sh
source "$(dirname "$0")/e2e_lib.sh" imshortcut "$1"

# shellcheck source=tests/e2e/ibus_lib.sh
source "$(dirname "$0")/ibus_lib.sh"
start_ibus

printf 'ab\n' >"$work/doc.txt"
start_app "${locale_env[@]}" XMODIFIERS=@im=ibus "$work/doc.txt"
expect_title "doc.txt — Brimlet"
window_geometry
choose_telex
sleep 0.3
press ctrl+End

# Types the keys "$@" (a word through "type", then keys) without a pause and
# waits up to 20 s for the one save they end with to hold the bytes of
# $work/want.txt, with nothing left unsaved.
saved_once() {
  xdotool type --delay 40 "$1"
  xdotool key --delay 40 "${@:2}"
  for _ in $(seq 100); do
    cmp -s "$work/doc.txt" "$work/want.txt" && break
    kill -0 "$app_pid" 2>/dev/null || fail "brimlet ended: $(tail -5 "$work/app.log")"
    sleep 0.2
  done
  cmp -s "$work/doc.txt" "$work/want.txt" ||
    fail "after $*: the file holds $(od -An -c "$work/doc.txt" | tr -s ' \n' ' '), expected $(od -An -c "$work/want.txt" | tr -s ' \n' ' ')"
  expect_title "doc.txt — Brimlet"
}

for round in 1 2 3; do
  # The word, then Ctrl+S: the commit ibus sends after passing Ctrl+S on is saved.
  printf 'ab\n' >"$work/want.txt"
  for ((n = 1; n < round; n++)); do printf 'vi\xe1\xbb\x87t vi\xe1\xbb\x87t\n' >>"$work/want.txt"; done
  printf 'vi\xe1\xbb\x87t' >>"$work/want.txt"
  saved_once "vieejt" ctrl+s
  # Space, then the word, Space and Ctrl+S: the Space held until the commit is saved too.
  press space
  printf ' vi\xe1\xbb\x87t ' >>"$work/want.txt"
  saved_once "vieejt" space ctrl+s
  # The next round on a line of its own.
  press BackSpace Return
  sed -i '$ s/ $//' "$work/want.txt"
  printf '\n' >>"$work/want.txt"
done
echo PASS
