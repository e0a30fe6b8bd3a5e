#!/usr/bin/env bash
# The real binary under its own X server and window manager, driven with
# xdotool: typing into a new window and into a loaded file, moving, deleting,
# the window title, what the text area and the status strip show, the
# interface language from the environment, and --bench.
# $1: the brimlet binary.
set -euo pipefail

brimlet="$1"
work="$(mktemp -d /tmp/brimlet-e2e-shell-XXXXXX)"
xvfb_pid="" wm_pid="" app_pid=""

# Ends one process this script started: TERM, then KILL after two seconds.
end_process() {
  local pid="$1"
  [[ -n "$pid" ]] || return 0
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 20); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

cleanup() {
  end_process "$app_pid"
  end_process "$wm_pid"
  end_process "$xvfb_pid"
  if [[ -n "${BRIMLET_E2E_KEEP:-}" ]]; then echo "kept $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# A private GNUstep home: defaults and library inside the work directory.
mkdir -p "$work/home/Defaults" "$work/home/Library"
cat >"$work/home/GNUstep.conf" <<CONF
GNUSTEP_USER_CONFIG_FILE=
GNUSTEP_USER_DEFAULTS_DIR=$work/home/Defaults
GNUSTEP_USER_DIR_LIBRARY=$work/home/Library
CONF
export HOME="$work/home" GNUSTEP_CONFIG_FILE="$work/home/GNUstep.conf"
unset LANGUAGE LC_ALL LC_MESSAGES
export LANG=C.UTF-8

# Xvfb on a free display, which it names on the descriptor we give it.
exec 3>"$work/displayfd"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do
  [[ -s "$work/displayfd" ]] && break
  sleep 0.1
done
[[ -s "$work/displayfd" ]] || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$work/displayfd")"

openbox --sm-disable >/dev/null 2>&1 &
wm_pid=$!
sleep 1

# Starts brimlet with the given arguments and environment assignments before
# them (VAR=value ...); waits for its window and leaves its id in $wid.
start_app() {
  echo "start: $*"
  local envs=()
  while [[ "${1:-}" == *=* ]]; do
    envs+=("$1")
    shift
  done
  env "${envs[@]}" "$brimlet" "$@" >"$work/app.log" 2>&1 &
  app_pid=$!
  wid=""
  for _ in $(seq 150); do
    wid="$(xdotool search --onlyvisible --name ' — Brimlet$' 2>/dev/null | head -n1 || true)"
    [[ -n "$wid" ]] && break
    kill -0 "$app_pid" 2>/dev/null || fail "brimlet ended early: $(cat "$work/app.log")"
    sleep 0.1
  done
  [[ -n "$wid" ]] || fail "no Brimlet window appeared"
  xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || true
  sleep 0.8
}

stop_app() {
  if [[ -n "$app_pid" ]]; then
    kill -9 "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    app_pid=""
  fi
  sleep 0.3
}

# The X window's name. GNUstep's X back end shows a window whose document is
# edited with a "*" before the title; that mark is the platform's and is
# accepted only for a modified document, whose own title begins with "• ".
title() { xdotool getwindowname "$wid"; }

expect_title() {
  local want="$1" got=""
  for _ in $(seq 50); do
    got="$(title)"
    [[ "$got" == "$want" ]] && return 0
    [[ "$want" == "• "* && "$got" == "*$want" ]] && return 0
    sleep 0.1
  done
  fail "title is '$got', expected '$want'"
}

# Screen regions of the window, from its client geometry: the content view is
# the bottom 800x600 of the client window (a menu bar may sit above it).
# (xwininfo gives the absolute position; xdotool's counts the frame twice).
window_geometry() {
  local info
  info="$(xwininfo -id "$wid")"
  X="$(awk '/Absolute upper-left X/ {print $4}' <<<"$info")"
  Y="$(awk '/Absolute upper-left Y/ {print $4}' <<<"$info")"
  WIDTH="$(awk '/^ *Width:/ {print $2}' <<<"$info")"
  HEIGHT="$(awk '/^ *Height:/ {print $2}' <<<"$info")"
  content_top=$((Y + HEIGHT - 600))
  text_region="380x40+$((X + 20))+$((content_top + 4))"
  status_region="$((WIDTH - 16))x20+$((X + 8))+$((Y + HEIGHT - 20))"
}

shot() { sleep 0.6; import -window root "$work/$1.png"; }
colours() { convert "$work/$1.png" -crop "$2" +repage -format %k info:; }
# Number of pixels that differ between two screenshots inside a region.
differing() {
  convert "$work/$1.png" -crop "$3" +repage "$work/a.png"
  convert "$work/$2.png" -crop "$3" +repage "$work/b.png"
  local count
  count="$(compare -metric AE "$work/a.png" "$work/b.png" null: 2>&1 || true)"
  [[ "$count" =~ ^[0-9]+ ]] || fail "compare gave '$count'"
  echo "${BASH_REMATCH[0]}"
}

type_keys() { xdotool type --delay 40 "$1"; sleep 0.5; }
press() { xdotool key --delay 40 "$@"; sleep 0.5; }

# 1. A new window: untitled, blank; typing marks it modified and shows text.
start_app
expect_title "Untitled — Brimlet"
window_geometry
shot blank
[[ "$(colours blank "$text_region")" -eq 1 ]] || fail "text area of an empty document is not blank"
[[ "$(colours blank "$status_region")" -ge 2 ]] || fail "status strip shows nothing"

type_keys "Merhaba dünya ğüşiöç"
expect_title "• Untitled — Brimlet"
shot typed
[[ "$(colours typed "$text_region")" -ge 3 ]] || fail "typed text is not shown"
[[ "$(differing blank typed "$status_region")" -gt 0 ]] || fail "status strip did not follow the caret"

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
expect_title "• Untitled — Brimlet"
stop_app

# 2. A loaded file: its name in the title, its text shown, typing into it.
printf 'Satır bir\nSatır iki\nüç\n' >"$work/notes.txt"
start_app "$work/notes.txt"
expect_title "notes.txt — Brimlet"
window_geometry
shot loaded
[[ "$(colours loaded "$text_region")" -ge 3 ]] || fail "the loaded file's text is not shown"
# A freshly loaded file has its caret at the start: the same "Line 1, Col 1"
# as the new window showed (both windows are centred at the same place).
[[ "$(differing blank loaded "$status_region")" -eq 0 ]] || fail "status strip of a loaded file is not Line 1, Col 1"
press Down Down
shot moved
[[ "$(differing loaded moved "$status_region")" -gt 0 ]] || fail "status strip did not follow Down"
type_keys "xyz"
expect_title "• notes.txt — Brimlet"
press Up Delete
shot edited
[[ "$(differing moved edited "$text_region")" -gt 0 ]] || fail "the edit is not shown"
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
