#!/usr/bin/env bash
# The input method's server going away and coming back while the editor
# runs: ibus composes "việ", is killed in the middle of the composition, the
# editor keeps what was shown and goes on taking plain keys (it no longer
# talks to the dead connection: GNUstep's back end crashed there), then a
# new ibus starts and composition works again in the same window.
# $1: the brimlet binary.
set -euo pipefail

# shellcheck source=tests/e2e/e2e_lib.sh
source "$(dirname "$0")/e2e_lib.sh" ximrestart "$1"

# shellcheck source=tests/e2e/ibus_lib.sh
source "$(dirname "$0")/ibus_lib.sh"

# Types $1 until the text area's picture differs from the shot $2.
expect_composition_shown() {
  for _ in $(seq 40); do
    shot composing
    [[ "$(differing "$1" composing "$text_region")" -gt 0 ]] && return 0
  done
  fail "$2: the composition is not shown in the text"
}

start_ibus
printf 'ab\n' >"$work/doc.txt"
start_app "${locale_env[@]}" XMODIFIERS=@im=ibus "$work/doc.txt"
window_geometry
choose_telex
sleep 0.3
press ctrl+End
shot before

# "v i e e j" shows the composition "việ", not yet committed.
type_keys "vieej"
expect_composition_shown before "first server"
expect_title "doc.txt — Brimlet"

# The server dies in the middle of the composition (no chance to end it).
end_ibus KILL
sleep 1
kill -0 "$app_pid" 2>/dev/null || fail "brimlet ended when the input method's server died: $(tail -5 "$work/app.log")"
# Typing goes on as plain keys; what the server showed stays as typed text.
type_keys "xyz"
kill -0 "$app_pid" 2>/dev/null || fail "brimlet ended on a key after the server died: $(tail -5 "$work/app.log")"
printf 'ab\nvi\xe1\xbb\x87xyz' >"$work/after-death.txt"
save_until "$work/after-death.txt"

# A server comes back: the same window composes again.
start_ibus
choose_telex
sleep 0.3
press End
shot before-second
type_keys "vieejt"
expect_composition_shown before-second "second server"
press space
printf 'ab\nvi\xe1\xbb\x87xyzvi\xe1\xbb\x87t ' >"$work/after-return.txt"
save_until "$work/after-return.txt"
echo PASS
