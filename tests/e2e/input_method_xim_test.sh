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

for tool in ibus-daemon ibus dbus-daemon localedef xprop; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
done
[[ -f /usr/share/m17n/vi-telex.mim ]] || fail "m17n's vi-telex input method is missing (m17n-db)"

# Xlib opens an input method only under a locale it knows; C.UTF-8 is not
# one. A private en_US.UTF-8, built here, needs nothing installed.
mkdir -p "$work/locale"
localedef -i en_US -f UTF-8 "$work/locale/en_US.UTF-8" >/dev/null 2>&1 ||
  [[ -d "$work/locale/en_US.UTF-8" ]] || fail "localedef could not build en_US.UTF-8"
export LOCPATH="$work/locale"
locale_env=(LC_ALL=en_US.UTF-8)

# The server's own home, settings, cache and runtime directory.
mkdir -p "$work/ibus/config" "$work/ibus/cache" "$work/ibus/run"
chmod 0700 "$work/ibus/run"
export XDG_CONFIG_HOME="$work/ibus/config" XDG_CACHE_HOME="$work/ibus/cache" XDG_RUNTIME_DIR="$work/ibus/run"
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1

bus_pid="" ibus_pid=""
end_server() {
  local pid
  # The editor goes first (input_method_server_restart_test.sh is where the
  # server goes away under it).
  stop_app
  if [[ -n "$ibus_pid" ]]; then
    for pid in $(pgrep -P "$ibus_pid" 2>/dev/null || true); do end_process "$pid"; done
    end_process "$ibus_pid"
  fi
  end_process "$bus_pid"
}
on_cleanup end_server

dbus-daemon --session --fork --print-address=1 --print-pid=1 >"$work/bus" || fail "no session bus"
DBUS_SESSION_BUS_ADDRESS="$(sed -n 1p "$work/bus")"
bus_pid="$(sed -n 2p "$work/bus")"
export DBUS_SESSION_BUS_ADDRESS
[[ -n "$bus_pid" ]] || fail "no session bus"

# In the foreground (no -d) it stays this script's child, with its own id.
env "${locale_env[@]}" ibus-daemon --xim --panel=disable --emoji-extension=disable --cache=none >"$work/ibus.log" 2>&1 &
ibus_pid=$!
# Ready when it answers on the bus and has registered as this display's XIM server.
for _ in $(seq 100); do
  kill -0 "$ibus_pid" 2>/dev/null || fail "ibus-daemon ended: $(cat "$work/ibus.log")"
  if ibus list-engine >/dev/null 2>&1 && xprop -root XIM_SERVERS 2>/dev/null | grep -q '@server=ibus'; then
    break
  fi
  sleep 0.1
done
xprop -root XIM_SERVERS 2>/dev/null | grep -q '@server=ibus' || fail "ibus did not register as XIM server"

printf 'ab\n' >"$work/doc.txt"
start_app "${locale_env[@]}" XMODIFIERS=@im=ibus "$work/doc.txt"
expect_title "doc.txt — Brimlet"
window_geometry
# The engine goes to the focused input context (the command's status says nothing useful).
ibus engine m17n:vi:telex >/dev/null 2>&1 || true
[[ "$(ibus engine 2>/dev/null)" == "m17n:vi:telex" ]] || fail "the telex engine cannot be chosen"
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

# Saves (Ctrl+S, which reaches the editor through ibus too) until the file
# holds one of the given files' bytes, 30 seconds at most: ibus answers
# slowly on a busy machine. Leaves the matching file's name in $saved.
save_until() {
  local want
  saved=""
  for round in $(seq 15); do
    [[ $((round % 3)) -eq 1 ]] && xdotool key ctrl+s
    for want in "$@"; do
      if cmp -s "$work/doc.txt" "$want"; then
        saved="$want"
        return 0
      fi
    done
    sleep 2
  done
  fail "the file holds $(od -An -c "$work/doc.txt"), expected the bytes of $*"
}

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
