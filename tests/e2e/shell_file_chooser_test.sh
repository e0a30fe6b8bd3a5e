#!/usr/bin/env bash
# Open, Save and Save As go through the desktop's file chooser: the real
# portal (xdg-desktop-portal with its GTK back end) on a private session bus
# shows its dialog over the program's window, with a "Text files" filter and,
# for saving, the document's folder and name; a path typed into it and
# Return open and save, Escape cancels. With no portal (no bus, or a bus
# where none runs) GNUstep's own panel comes instead and takes a whole typed
# path, "~" for the home folder included.
# $1: the brimlet binary.
set -euo pipefail

# shellcheck source=tests/e2e/e2e_lib.sh
source "$(dirname "$0")/e2e_lib.sh" chooser "$1"

bus_pid="" monitor_pid="" portal_pids=()
end_portal() {
  local pid
  end_process "$monitor_pid"
  for pid in "${portal_pids[@]}"; do end_process "$pid"; done
  end_process "$bus_pid"
  monitor_pid="" portal_pids=() bus_pid=""
}
on_cleanup end_portal

# The portal and its GTK back end on that bus, and a record of the calls
# made to the file chooser in $work/calls.log.
start_portal() {
  local env=(XDG_CURRENT_DESKTOP=GNOME GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 GTK_USE_PORTAL=0
    XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data" XDG_CACHE_HOME="$work/home/cache")
  env "${env[@]}" /usr/libexec/xdg-desktop-portal-gtk >"$work/portal-gtk.log" 2>&1 &
  portal_pids+=($!)
  env "${env[@]}" /usr/libexec/xdg-desktop-portal -r >"$work/portal.log" 2>&1 &
  portal_pids+=($!)
  for _ in $(seq 100); do
    dbus-send --session --print-reply --dest=org.freedesktop.portal.Desktop /org/freedesktop/portal/desktop \
      org.freedesktop.DBus.Properties.Get string:org.freedesktop.portal.FileChooser string:version \
      >/dev/null 2>&1 && break
    sleep 0.1
  done
  dbus-send --session --print-reply --dest=org.freedesktop.portal.Desktop /org/freedesktop/portal/desktop \
    org.freedesktop.DBus.Properties.Get string:org.freedesktop.portal.FileChooser string:version \
    >/dev/null 2>&1 || fail "the file-chooser portal did not come up: $(cat "$work/portal.log")"
  dbus-monitor --session "interface='org.freedesktop.portal.FileChooser'" >"$work/calls.log" 2>&1 &
  monitor_pid=$!
  sleep 0.5
}

active_class() { xprop -id "$(active_id)" WM_CLASS 2>/dev/null | sed -n 's/^WM_CLASS(STRING) = "[^"]*", "\([^"]*\)".*/\1/p'; }

# Waits for the active window to be of class $1 and named $2.
expect_dialog() {
  local class="$1" name="$2" got=""
  for _ in $(seq 100); do
    got="$(active_class) / $(active_name)"
    [[ "$got" == "$class / $name" ]] && {
      sleep 0.8
      return 0
    }
    sleep 0.1
  done
  fail "expected the dialog '$name' of $class, the active window is '$got'"
}

# The last call to the chooser recorded by the monitor, as one line.
last_call() { awk '/^method call/ {call = ""} {call = call " " $0} END {print call}' "$work/calls.log" | tr -s ' '; }

mkdir -p "$work/home/docs"
printf 'first\n' >"$work/home/docs/note.txt"
printf 'second\n' >"$work/home/docs/other.txt"

# --- the real portal ---------------------------------------------------------
start_private_bus
start_portal
start_app "$work/home/docs/note.txt"
xid="$(printf 'x11:%x' "$wid")"

press ctrl+o
expect_dialog Xdg-desktop-portal-gtk Open
call="$(last_call)"
[[ "$call" == *"member=OpenFile"*"string \"$xid\""* ]] || fail "Open was not asked for the window $xid: $call"
[[ "$call" == *'string "Text files"'*'string "text/plain"'* ]] || fail "Open has no text-files filter: $call"
type_keys "$work/home/docs/other.txt"
press Return
expect_title "other.txt — Brimlet"

# Cancelling the chooser leaves the document as it is.
press ctrl+o
expect_dialog Xdg-desktop-portal-gtk Open
for _ in 1 2 3; do
  [[ "$(active_class)" == Xdg-desktop-portal-gtk ]] || break
  press Escape
done
expect_window_back "Escape in the chooser"
expect_title "other.txt — Brimlet"

# Save As proposes the document's folder and name; a typed path saves there.
type_keys "x"
press ctrl+shift+s
expect_dialog Xdg-desktop-portal-gtk Save
call="$(last_call)"
[[ "$call" == *"member=SaveFile"*"string \"$xid\""* ]] || fail "Save As was not asked for the window $xid: $call"
[[ "$call" == *'"current_name" variant string "other.txt"'* ]] || fail "Save As did not propose the name: $call"
# (dbus-monitor shows a NUL-terminated byte array as its text and "+ \0")
[[ "$call" == *"\"current_folder\" variant array of bytes \"$work/home/docs\" + \\0"* ]] ||
  fail "Save As did not propose the document's folder: $call"
press ctrl+a
type_keys "$work/home/docs/saved.txt"
press Return
expect_title "saved.txt — Brimlet"
printf 'xsecond\n' >"$work/expected.txt"
expect_bytes "$work/home/docs/saved.txt" "$work/expected.txt" "Save As through the chooser"

# An untitled document's Save proposes "Untitled.txt".
press ctrl+n
type_keys "new"
press ctrl+s
expect_dialog Xdg-desktop-portal-gtk Save
[[ "$(last_call)" == *'"current_name" variant string "Untitled.txt"'* ]] || fail "Save did not propose Untitled.txt: $(last_call)"
press ctrl+a
type_keys "$work/home/docs/fresh.txt"
press Return
expect_title "fresh.txt — Brimlet"
printf 'new' >"$work/expected.txt"
expect_bytes "$work/home/docs/fresh.txt" "$work/expected.txt" "Save through the chooser"
stop_app

# --- a bus where no portal runs: GNUstep's panel, at once ---------------------
end_process "${portal_pids[1]}"
end_process "${portal_pids[0]}"
portal_pids=()
start_app "$work/home/docs/note.txt"
press ctrl+o
expect_dialog GNUstep Open
type_keys "~/docs/other.txt"
press Return
expect_title "other.txt — Brimlet"
stop_app
end_portal

# --- no session bus at all: GNUstep's panel takes whole paths and "~" ---------
# (RegressionWholeTypedPathNotTaken: an absolute path typed into the Open
# panel was joined to the folder shown, "~" went to the password file's home.)
unset DBUS_SESSION_BUS_ADDRESS
start_app "$work/home/docs/note.txt"
press ctrl+o
expect_dialog GNUstep Open
type_keys "$work/home/docs/other.txt"
press Return
expect_title "other.txt — Brimlet"
type_keys "y"
press ctrl+shift+s
expect_dialog GNUstep Save
press ctrl+a
type_keys "~/docs/typed.txt"
press Return
expect_title "typed.txt — Brimlet"
printf 'ysecond\n' >"$work/expected.txt"
expect_bytes "$work/home/docs/typed.txt" "$work/expected.txt" "Save As with a typed ~ path in GNUstep's panel"
# A typed folder is shown, then a name in it is taken.
press ctrl+shift+s
expect_dialog GNUstep Save
press ctrl+a
type_keys "~/docs"
press Return
sleep 0.5
[[ "$(active_name)" == Save ]] || fail "a typed folder closed the Save panel"
press ctrl+a
type_keys "in-folder.txt"
press Return
expect_title "in-folder.txt — Brimlet"
expect_bytes "$work/home/docs/in-folder.txt" "$work/expected.txt" "a name typed after a folder"
stop_app
echo "PASS"
