# shellcheck shell=bash
# Shared set-up of the end-to-end scripts, sourced by each of them:
#   source "$(dirname "$0")/e2e_lib.sh" NAME BRIMLET
# NAME goes into the work directory's name (/tmp/brimlet-e2e-NAME-XXXXXX),
# BRIMLET is the binary under test. Sourcing it makes the work directory, a
# private GNUstep home and temporary directory ($TEMP), an Xvfb on a free
# display and openbox on it, and sets a trap that ends every process started
# through these functions and the helpers GNUstep started for them.
# A script adds its own clean-up steps with on_cleanup COMMAND...; they run
# first, before the processes are ended.
# Afterwards: $brimlet, $work, $DISPLAY; start_app, stop_app, end_process,
# wait_for_window, fail, title, expect_title, shot, window_geometry, colours, differing,
# type_keys, press, active_id, active_name, expect_active, expect_window_back,
# expect_bytes. Set BRIMLET_E2E_KEEP=1 to keep the work directory (and
# the screenshot a failure takes) for a look afterwards.

# shellcheck source=tests/support/gnustep_helpers.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/gnustep_helpers.sh"

brimlet="$2"
work="$(mktemp -d "/tmp/brimlet-e2e-$1-XXXXXX")"
xvfb_pid="" wm_pid="" app_pid="" own_display=""
cleanup_steps=()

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

on_cleanup() {
  local step
  printf -v step '%q ' "$@"
  cleanup_steps+=("$step")
}

cleanup() {
  local step
  for step in "${cleanup_steps[@]}"; do
    eval "$step" || true
  done
  end_process "$app_pid"
  end_helpers
  end_process "$wm_pid"
  end_process "$xvfb_pid"
  if [[ -n "${BRIMLET_E2E_KEEP:-}" ]]; then echo "kept $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT

# Ends the script with a message, after a screenshot of the whole display.
fail() {
  echo "FAIL: $*" >&2
  if [[ -n "$own_display" ]] && import -window root "$work/failure.png" 2>/dev/null; then
    echo "screen at the failure: $work/failure.png (kept with BRIMLET_E2E_KEEP=1)" >&2
  fi
  exit 1
}

# A private GNUstep home: defaults and library inside the work directory.
mkdir -p "$work/home/Defaults" "$work/home/Library"
cat >"$work/home/GNUstep.conf" <<CONF
GNUSTEP_USER_CONFIG_FILE=
GNUSTEP_USER_DEFAULTS_DIR=$work/home/Defaults
GNUSTEP_USER_DIR_LIBRARY=$work/home/Library
CONF
export HOME="$work/home" GNUSTEP_CONFIG_FILE="$work/home/GNUstep.conf" XDG_STATE_HOME="$work/home/.local/state" XDG_DATA_HOME="$work/home/.local/share"
# No session bus of the user's: the program would ask its portals (file
# chooser, appearance). A test that wants a portal starts its own bus.
unset DBUS_SESSION_BUS_ADDRESS
mkdir -m 0700 "$work/xdg-runtime"
export XDG_RUNTIME_DIR="$work/xdg-runtime"
unset LANGUAGE LC_ALL LC_MESSAGES
export LANG=C.UTF-8

# A private temporary directory for GNUstep (it takes $TEMP as it is when it
# belongs to the user and no one else may enter it). GNUstep keeps there the
# names under which running programs answer requests such as gopen's
# ("brimlet", then "brimletCopy1", ...), which are otherwise shared by every
# GNUstep program of the user: another Brimlet running elsewhere would answer
# our requests. The helpers GNUstep starts for our processes (gdnc, gpbs) are
# then ours too, and are ended with the rest.
export TEMP="$work/tmp"
mkdir -m 0700 "$TEMP"

# The GNUstep helpers started for this script's programs (by its TEMP).
end_helpers() { end_gnustep_helpers "$TEMP"; }

# A private session bus that starts nothing by itself (services go in
# $work/services), as $DBUS_SESSION_BUS_ADDRESS, with a private
# $XDG_RUNTIME_DIR; its process is $bus_pid, which the caller ends.
start_private_bus() {
  mkdir -p "$work/services" "$work/runtime"
  chmod 0700 "$work/runtime"
  cat >"$work/bus.conf" <<CONF
<busconfig>
  <type>session</type>
  <listen>unix:path=$work/bus</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$work/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  dbus-daemon --config-file="$work/bus.conf" --nofork --nopidfile >/dev/null 2>&1 &
  bus_pid=$!
  for _ in $(seq 50); do
    [[ -S "$work/bus" ]] && break
    sleep 0.1
  done
  [[ -S "$work/bus" ]] || fail "the session bus did not start"
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus" XDG_RUNTIME_DIR="$work/runtime"
}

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
DISPLAY=":$(head -n1 "$work/displayfd")"
export DISPLAY
own_display=1

openbox --sm-disable >/dev/null 2>&1 &
wm_pid=$!

# The Turkish letters get key codes of their own. Otherwise xdotool binds each
# one to a spare key code just for its key press and undoes that at once, and
# a program slower to read the key than xdotool is to undo the binding sees a
# key without a letter (the letter is lost).
spare_codes=($(xmodmap -pke | awk 'NF == 3 {print $2}' | tail -n 6))
((${#spare_codes[@]} == 6)) || fail "no spare key codes for the Turkish letters"
turkish=("ccedilla Ccedilla" "gbreve Gbreve" "idotless Iabovedot" "odiaeresis Odiaeresis"
  "scedilla Scedilla" "udiaeresis Udiaeresis")
for i in "${!turkish[@]}"; do
  xmodmap -e "keycode ${spare_codes[$i]} = ${turkish[$i]}" || fail "xmodmap could not bind ${turkish[$i]}"
done
sleep 1

# Starts brimlet with the given arguments and environment assignments before
# them (VAR=value ...); waits for its window and leaves its id in $wid and
# the process id in $app_pid. Its output goes to $work/app.log.
start_app() {
  echo "start: $*"
  # A journal an earlier step left (a hang-up keeps one) would be offered back at this start.
  rm -f "$XDG_STATE_HOME/brimlet/journal-"*
  local envs=()
  while [[ "${1:-}" == *=* ]]; do
    envs+=("$1")
    shift
  done
  env "${envs[@]}" "$brimlet" "$@" >"$work/app.log" 2>&1 &
  app_pid=$!
  wait_for_window ' — Brimlet$'
  xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || true
  sleep 0.8
}

# Waits up to 15 s for a shown window whose name matches the xdotool pattern
# $1 and leaves its id in $wid; fails when $app_pid ends first or no such
# window comes. $2, when given, says in which case (for the failure).
wait_for_window() {
  local pattern="$1" case="${2:+$2, }"
  wid=""
  for _ in $(seq 150); do
    wid="$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | head -n1 || true)"
    [[ -n "$wid" ]] && return 0
    kill -0 "$app_pid" 2>/dev/null || fail "${case}brimlet ended early: $(cat "$work/app.log")"
    sleep 0.1
  done
  fail "${case}no Brimlet window appeared"
}

stop_app() {
  if [[ -n "$app_pid" ]]; then
    kill -9 "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    app_pid=""
  fi
  sleep 0.3
}

# The X window's name, exactly the program's title (its own "• " is the only
# modified mark).
title() { xdotool getwindowname "$wid"; }

expect_title() {
  local want="$1" got=""
  for _ in $(seq 50); do
    got="$(title)"
    [[ "$got" == "$want" ]] && return 0
    sleep 0.1
  done
  fail "title is '$got', expected '$want'"
}

# A screenshot of the whole screen as $work/NAME.png, once drawing settled.
shot() { sleep 0.6; import -window root "$work/$1.png"; }

# Screen regions of the window, from its client geometry: the content view is
# the bottom 800x600 of the client window (a menu bar may sit above it).
# (xwininfo gives the absolute position; xdotool's counts the frame twice).
# Sets X, Y, WIDTH, HEIGHT, content_top, text_region and status_region.
# shellcheck disable=SC2034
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

colours() { convert "$work/$1.png" -crop "$2" +repage -format %k info:; }
# Number of pixels that differ between two screenshots inside a region (in
# the second one inside the fourth argument's region when given: a window of
# another start may stand elsewhere).
differing() {
  convert "$work/$1.png" -crop "$3" +repage "$work/a.png"
  convert "$work/$2.png" -crop "${4:-$3}" +repage "$work/b.png"
  local count
  count="$(compare -metric AE "$work/a.png" "$work/b.png" null: 2>&1 || true)"
  [[ "$count" =~ ^[0-9]+ ]] || fail "compare gave '$count'"
  echo "${BASH_REMATCH[0]}"
}

type_keys() { xdotool type --delay 40 "$1"; sleep 0.5; }
press() { xdotool key --delay 40 "$@"; sleep 0.5; }

# The active window's id and name ("" when there is none).
active_id() { xdotool getactivewindow 2>/dev/null || true; }
active_name() { xdotool getactivewindow getwindowname 2>/dev/null || true; }

# Waits up to five seconds for the active window to be named $1 (the Save
# and Open panels are "Save" and "Open", an alert is " "); $2 says what was
# expected, for the message.
expect_active() {
  local want="$1" what="$2" got=""
  for _ in $(seq 50); do
    got="$(active_name)"
    if [[ "$got" == "$want" ]]; then
      sleep 0.3
      return 0
    fi
    sleep 0.1
  done
  fail "$what did not come up: the active window is '$got'"
}

# Waits for the document window to be the active one again.
expect_window_back() {
  for _ in $(seq 50); do
    if [[ "$(active_id)" == "$wid" ]]; then
      sleep 0.3
      return 0
    fi
    sleep 0.1
  done
  fail "$1: the document window is not active again (active: '$(active_name)')"
}

# Fails unless the file $1 holds exactly the bytes in the file $2.
expect_bytes() {
  [[ -f "$1" ]] || fail "$3: $1 was not written"
  cmp "$1" "$2" >/dev/null || fail "$3: $1 holds $(od -An -c "$1" | tr -s ' \n' ' '), expected $(od -An -c "$2" | tr -s ' \n' ' ')"
}
