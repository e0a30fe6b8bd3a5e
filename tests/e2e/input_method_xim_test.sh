#!/usr/bin/env bash
# Composition through a real input method server on the test's own display:
# ibus (with ibus-m17n's Vietnamese telex engine) serves XIM; keys typed
# with xdotool show the composed text in the document, underlined and not
# yet a modification, until Space commits it; one Undo then takes away
# exactly the committed word. Without a server typing works as before
# (the other end-to-end scripts). The server runs on a private session bus
# with a private home, and is ended by this script.
# $1: the brimlet binary.
set -euo pipefail

# shellcheck source=tests/e2e/e2e_lib.sh
source "$(dirname "$0")/e2e_lib.sh" xim "$1"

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
shot before

# v i e e j t composes "việt" in the document without committing it.
# ibus hides and shows the composition around every key and answers slowly
# on a busy machine, so the picture is taken until it shows the text.
type_keys "vieejt"
for _ in $(seq 40); do
  shot composing
  [[ "$(differing before composing "$text_region")" -gt 0 ]] && break
done
[[ "$(differing before composing "$text_region")" -gt 0 ]] || fail "the composition is not shown in the text"
expect_title "doc.txt — Brimlet"

# Space commits the word and then types itself behind it: ibus passes the
# Space on before it commits the word, and the editor holds it back.
press space
expect_title "• doc.txt — Brimlet"
printf 'ab\nvi\xe1\xbb\x87t' >"$work/word.txt"
printf 'ab\nvi\xe1\xbb\x87t ' >"$work/word-space.txt"
save_until "$work/word-space.txt"
# The Space is an undo step of its own.
press ctrl+z
save_until "$work/word.txt"

# One Undo takes away exactly the committed word, none of what was there.
press ctrl+z
printf 'ab\n' >"$work/undone.txt"
save_until "$work/undone.txt"

# The find field composes on the spot too: "việt" composed there (shown in
# the field before it is committed) finds the word in the text.
type_keys "vieejt"
press space
printf 'ab\nvi\xe1\xbb\x87t ' >"$work/word-space.txt"
save_until "$work/word-space.txt"
press ctrl+Home
press ctrl+f
shot find-empty
type_keys "vieej"
for _ in $(seq 40); do
  shot find-composing
  [[ "$(differing find-empty find-composing "$text_region")" -gt 0 ]] && break
done
[[ "$(differing find-empty find-composing "$text_region")" -gt 0 ]] || fail "the composition is not shown in the find field"
# Nothing of it reached the text yet.
expect_title "doc.txt — Brimlet"
# "t" and Space commit "việt ", BackSpace takes the space away again, and
# Return finds the word; Escape gives the text its focus with the match
# selected, and X types over it.
type_keys "t"
press space
press BackSpace Return
press Escape
type_keys "X"
printf 'ab\nX ' >"$work/found.txt"
save_until "$work/found.txt"
echo PASS
