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
  # The editor goes first: GNUstep's X back end crashes when its input
  # method server goes away under it.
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
for _ in $(seq 20); do
  shot composing
  [[ "$(differing before composing "$text_region")" -gt 0 ]] && break
done
[[ "$(differing before composing "$text_region")" -gt 0 ]] || fail "the composition is not shown in the text"
expect_title "doc.txt — Brimlet"

# Space commits the word. ibus passes the Space itself on around its
# commit; on a busy machine it sometimes never arrives (ibus's own doing:
# the key is lost before it reaches the editor's key handling), so the
# commit is checked with or without it; the file is saved until the commit
# is in it (ten seconds at most: the keys to the editor go through ibus too).
press space
expect_title "• doc.txt — Brimlet"
printf 'ab\nvi\xe1\xbb\x87t' >"$work/word.txt"
printf 'ab\nvi\xe1\xbb\x87t ' >"$work/word-space.txt"
for _ in $(seq 10); do
  press ctrl+s
  cmp -s "$work/doc.txt" "$work/word-space.txt" && break
  sleep 0.5
done
sleep 1
expect_title "doc.txt — Brimlet"
if ! cmp -s "$work/doc.txt" "$work/word-space.txt"; then
  expect_bytes "$work/doc.txt" "$work/word.txt" "after the commit"
  echo "note: ibus did not pass the Space on"
else
  # The Space is a step of its own.
  press ctrl+z ctrl+s
  expect_bytes "$work/doc.txt" "$work/word.txt" "after undoing the Space"
fi

# One Undo takes away exactly the committed word, none of what was there.
press ctrl+z ctrl+s
printf 'ab\n' >"$work/undone.txt"
expect_bytes "$work/doc.txt" "$work/undone.txt" "after undoing the commit"
echo PASS
