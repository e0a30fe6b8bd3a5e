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

for tool in ibus-daemon ibus dbus-daemon localedef xprop xdotool; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
done
[[ -f /usr/share/m17n/vi-telex.mim ]] || fail "m17n's vi-telex input method is missing (m17n-db)"

# Xlib opens an input method only under a locale it knows (not C.UTF-8).
mkdir -p "$work/locale"
localedef -i en_US -f UTF-8 "$work/locale/en_US.UTF-8" >/dev/null 2>&1 ||
  [[ -d "$work/locale/en_US.UTF-8" ]] || fail "localedef could not build en_US.UTF-8"
export LOCPATH="$work/locale"
locale_env=(LC_ALL=en_US.UTF-8)

mkdir -p "$work/ibus/config" "$work/ibus/cache" "$work/ibus/run"
chmod 0700 "$work/ibus/run"
export XDG_CONFIG_HOME="$work/ibus/config" XDG_CACHE_HOME="$work/ibus/cache" XDG_RUNTIME_DIR="$work/ibus/run"
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1

bus_pid="" ibus_pid=""
# The processes of our ibus: the daemon and what it started, some of which
# (ibus-x11, ibus-portal) leave it for init; they are known by our private
# runtime directory in their environment.
ibus_processes() {
  local pid
  for pid in $(pgrep '^ibus' 2>/dev/null || true); do
    if tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -qxF "XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR"; then
      echo "$pid"
    fi
  done
}
# Ends ibus with the given signal, the XIM server ibus-x11 first.
end_ibus() {
  local signal="$1" pid
  for pid in $(pgrep -x ibus-x11 2>/dev/null || true); do
    [[ " $(ibus_processes | tr '\n' ' ') " == *" $pid "* ]] && kill "-$signal" "$pid" 2>/dev/null
  done
  for pid in $(ibus_processes); do kill "-$signal" "$pid" 2>/dev/null || true; done
  for _ in $(seq 50); do
    [[ -z "$(ibus_processes)" ]] && break
    sleep 0.1
  done
  for pid in $(ibus_processes); do kill -9 "$pid" 2>/dev/null || true; done
  [[ -n "$ibus_pid" ]] && wait "$ibus_pid" 2>/dev/null || true
  ibus_pid=""
}
end_all() {
  stop_app
  end_ibus TERM
  end_process "$bus_pid"
}
on_cleanup end_all

dbus-daemon --session --fork --print-address=1 --print-pid=1 >"$work/bus" || fail "no session bus"
DBUS_SESSION_BUS_ADDRESS="$(sed -n 1p "$work/bus")"
bus_pid="$(sed -n 2p "$work/bus")"
export DBUS_SESSION_BUS_ADDRESS
[[ -n "$bus_pid" ]] || fail "no session bus"

# ibus serves XIM through its child ibus-x11, which registers in the root
# window's XIM_SERVERS (a list that can outlive a dead server, so the child
# is looked for too).
serving_xim() {
  local pid
  for pid in $(pgrep -x ibus-x11 2>/dev/null || true); do
    if [[ " $(ibus_processes | tr '\n' ' ') " == *" $pid "* ]]; then
      xprop -root XIM_SERVERS 2>/dev/null | grep -q '@server=ibus'
      return
    fi
  done
  return 1
}

# Starts ibus in the foreground (this script's child) and waits until it
# answers on the bus and serves XIM.
start_ibus() {
  env "${locale_env[@]}" ibus-daemon --xim --panel=disable --emoji-extension=disable --cache=none \
    >>"$work/ibus.log" 2>&1 &
  ibus_pid=$!
  for _ in $(seq 100); do
    kill -0 "$ibus_pid" 2>/dev/null || fail "ibus-daemon ended: $(cat "$work/ibus.log")"
    if ibus list-engine >/dev/null 2>&1 && serving_xim; then
      sleep 1 # ibus-x11 opens its XIM a moment after it starts
      return 0
    fi
    sleep 0.1
  done
  fail "ibus did not start serving XIM"
}

# Chooses the telex engine for the focused context, a few times: the
# editor's new context may reach ibus a moment after it is ready.
choose_telex() {
  for _ in $(seq 30); do
    ibus engine m17n:vi:telex >/dev/null 2>&1 || true
    [[ "$(ibus engine 2>/dev/null)" == "m17n:vi:telex" ]] && return 0
    sleep 0.2
  done
  fail "the telex engine cannot be chosen"
}

# Saves (Ctrl+S) until the file holds the bytes of $1, 30 seconds at most.
save_until() {
  for round in $(seq 15); do
    [[ $((round % 3)) -eq 1 ]] && xdotool key ctrl+s
    cmp -s "$work/doc.txt" "$1" && return 0
    kill -0 "$app_pid" 2>/dev/null || fail "brimlet ended: $(tail -5 "$work/app.log")"
    sleep 2
  done
  fail "the file holds $(od -An -c "$work/doc.txt" | tr -s ' \n' ' '), expected $(od -An -c "$1" | tr -s ' \n' ' ')"
}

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
