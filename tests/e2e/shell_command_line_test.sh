#!/usr/bin/env bash
# The real binary's command line and signals under its own X server and
# window manager: --help, --version and an unknown option answer on the
# terminal with no window; nothing is printed at start-up; a path that does
# not exist yet opens as an empty document that Ctrl+S creates; several paths
# open one window each, the further ones in processes of their own; SIGINT,
# SIGTERM and SIGHUP end the program as Quit does, asking "Save changes?"
# for a modified document, and a hang-up keeps the changes in a recovery
# file. Exit statuses and the bytes on disk are checked.
# $1: the brimlet binary.
set -euo pipefail

# shellcheck source=tests/e2e/e2e_lib.sh
source "$(dirname "$0")/e2e_lib.sh" command-line "$1"

further_pids=()
end_further() {
  local pid
  for pid in "${further_pids[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
}
on_cleanup end_further

running() {
  kill -0 "$1" 2>/dev/null || return 1
  [[ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" != Z ]]
}

# Waits up to ten seconds for the started program to end; leaves its exit
# status in $status (fails when it is still running).
wait_exit() {
  for _ in $(seq 100); do
    running "$app_pid" || break
    sleep 0.1
  done
  running "$app_pid" && fail "$1: the program is still running"
  status=0
  wait "$app_pid" || status=$?
  app_pid=""
}

brimlet_windows() { xdotool search --name 'Brimlet' 2>/dev/null | wc -l; }

# 1. --help, --version and an unknown option: text on the terminal, no window.
for args in "--help" "--version" "--bogus" "-x notes.txt" "--relay"; do
  status=0
  # shellcheck disable=SC2086
  timeout 20 "$brimlet" $args >"$work/out.log" 2>"$work/err.log" || status=$?
  case "$args" in
    --help)
      [[ "$status" -eq 0 ]] || fail "--help ended with status $status"
      grep -q '^Usage: brimlet' "$work/out.log" || fail "--help printed: $(cat "$work/out.log")"
      [[ ! -s "$work/err.log" ]] || fail "--help wrote to stderr: $(cat "$work/err.log")" ;;
    --version)
      [[ "$status" -eq 0 ]] || fail "--version ended with status $status"
      grep -qx 'Brimlet [0-9][0-9.]*' "$work/out.log" || fail "--version printed: $(cat "$work/out.log")"
      [[ ! -s "$work/err.log" ]] || fail "--version wrote to stderr: $(cat "$work/err.log")" ;;
    *)
      [[ "$status" -eq 2 ]] || fail "brimlet $args ended with status $status, expected 2"
      [[ ! -s "$work/out.log" ]] || fail "brimlet $args wrote to stdout: $(cat "$work/out.log")"
      first="${args%% *}"
      grep -qF -- "$first" "$work/err.log" || fail "brimlet $args did not name $first: $(cat "$work/err.log")"
      grep -q '^Usage: brimlet' "$work/err.log" || fail "brimlet $args printed no usage: $(cat "$work/err.log")"
      if [[ "$args" == --relay ]]; then
        grep -qxF "Brimlet: --relay needs a file name" "$work/err.log" ||
          fail "brimlet --relay did not say it needs a file name: $(cat "$work/err.log")"
        status=0
        LANG=tr_TR.UTF-8 LANGUAGE=tr timeout 20 "$brimlet" --relay >/dev/null 2>"$work/err.log" || status=$?
        [[ "$status" -eq 2 ]] || fail "brimlet --relay (Turkish) ended with status $status"
        grep -qxF "Brimlet: --relay bir dosya adı ister" "$work/err.log" ||
          fail "brimlet --relay (Turkish) did not say it needs a file name: $(cat "$work/err.log")"
      fi ;;
  esac
  [[ "$(brimlet_windows)" -eq 0 ]] || fail "brimlet $args left a window"
done

# 2. A path that does not exist yet: its name, not modified, nothing printed;
# Ctrl+S writes it there.
mkdir "$work/docs"
start_app "$work/docs/yeni.txt"
expect_title "yeni.txt — Brimlet"
[[ ! -e "$work/docs/yeni.txt" ]] || fail "opening created the file"
type_keys "ilk satir"
expect_title "• yeni.txt — Brimlet"
press ctrl+s
expect_title "yeni.txt — Brimlet"
printf 'ilk satir' >"$work/expected"
expect_bytes "$work/docs/yeni.txt" "$work/expected" "Save of a new file"
[[ ! -s "$work/app.log" ]] || fail "start-up printed: $(cat "$work/app.log")"
stop_app

# 3. Several paths: the first here, each further one in a process of its own.
printf 'a\n' >"$work/docs/a.txt"
printf 'b\n' >"$work/docs/b.txt"
start_app "$work/docs/a.txt" "$work/docs/b.txt" "$work/docs/c.txt"
expect_title "a.txt — Brimlet"
for name in b.txt c.txt; do
  found=""
  for _ in $(seq 100); do
    found="$(xdotool search --onlyvisible --name "^$name — Brimlet\$" 2>/dev/null | head -n1 || true)"
    [[ -n "$found" ]] && break
    sleep 0.1
  done
  [[ -n "$found" ]] || fail "no window for $name"
done
mapfile -t further_pids < <(pgrep -P "$app_pid" -x brimlet || true)
[[ "${#further_pids[@]}" -eq 2 ]] || fail "expected two further processes, found ${#further_pids[@]}"
[[ "$(xdotool search --onlyvisible --name '^a.txt — Brimlet$' | wc -l)" -eq 1 ]] || fail "a.txt opened twice"
# Unmodified, they end at once on SIGTERM.
for pid in "${further_pids[@]}"; do kill -TERM "$pid"; done
for _ in $(seq 100); do
  alive=0
  for pid in "${further_pids[@]}"; do running "$pid" && alive=1; done
  [[ "$alive" -eq 0 ]] && break
  sleep 0.1
done
[[ "$alive" -eq 0 ]] || fail "a further process did not end on SIGTERM"
further_pids=()
stop_app

# 4. Each signal ends an unmodified document's program at once, with status 0.
printf 'kept\n' >"$work/docs/kept.txt"
cp "$work/docs/kept.txt" "$work/kept.orig"
for signal in INT TERM HUP; do
  start_app "$work/docs/kept.txt"
  kill -s "$signal" "$app_pid"
  wait_exit "SIG$signal, not modified"
  [[ "$status" -eq 0 ]] || fail "SIG$signal, not modified: status $status: $(cat "$work/app.log")"
  expect_bytes "$work/docs/kept.txt" "$work/kept.orig" "SIG$signal, not modified"
  [[ -z "$(ls "$work/docs" | grep recovered || true)" ]] || fail "SIG$signal left a recovery file"
done

# 5. SIGTERM on a modified document asks "Save changes?"; Save writes and quits.
printf 'text\n' >"$work/docs/term.txt"
start_app "$work/docs/term.txt"
type_keys "x"
expect_title "• term.txt — Brimlet"
kill -TERM "$app_pid"
expect_active " " "the question after SIGTERM"
press Return
wait_exit "SIGTERM answered Save"
[[ "$status" -eq 0 ]] || fail "SIGTERM answered Save: status $status"
printf 'xtext\n' >"$work/expected"
expect_bytes "$work/docs/term.txt" "$work/expected" "SIGTERM answered Save"

# 6. SIGINT on a modified document asks too; Cancel keeps it running, unsaved.
printf 'text\n' >"$work/docs/int.txt"
cp "$work/docs/int.txt" "$work/int.orig"
start_app "$work/docs/int.txt"
type_keys "y"
kill -INT "$app_pid"
expect_active " " "the question after SIGINT"
press Escape
expect_window_back "SIGINT answered Cancel"
sleep 0.5
running "$app_pid" || fail "SIGINT answered Cancel: the program ended"
expect_title "• int.txt — Brimlet"
expect_bytes "$work/docs/int.txt" "$work/int.orig" "SIGINT answered Cancel"
stop_app

# 7. SIGHUP on a modified document: nobody can answer, so the changes go into
# a recovery file next to it, which stderr names; the document stays as it was.
printf 'text\n' >"$work/docs/hup.txt"
cp "$work/docs/hup.txt" "$work/hup.orig"
printf 'older' >"$work/docs/hup.txt.recovered"
start_app "$work/docs/hup.txt"
type_keys "zq"
expect_title "• hup.txt — Brimlet"
sleep 0.5
kill -HUP "$app_pid"
wait_exit "SIGHUP, modified"
[[ "$status" -eq 0 ]] || fail "SIGHUP, modified: status $status: $(cat "$work/app.log")"
expect_bytes "$work/docs/hup.txt" "$work/hup.orig" "SIGHUP, modified"
printf 'zqtext\n' >"$work/expected"
expect_bytes "$work/docs/hup.txt.recovered.1" "$work/expected" "SIGHUP recovery"
printf 'older' >"$work/expected"
expect_bytes "$work/docs/hup.txt.recovered" "$work/expected" "SIGHUP must not replace an earlier recovery file"
grep -qF "$work/docs/hup.txt.recovered.1" "$work/app.log" || fail "stderr does not name the recovery file: $(cat "$work/app.log")"
[[ "$(stat -c %a "$work/docs/hup.txt.recovered.1")" == 600 ]] || fail "the recovery file is readable by others"

# A hang-up while the question of a SIGTERM is up (a session ending with it on
# the screen) still keeps the changes and ends the program.
printf 'text\n' >"$work/docs/late.txt"
cp "$work/docs/late.txt" "$work/late.orig"
start_app "$work/docs/late.txt"
type_keys "w"
expect_title "• late.txt — Brimlet"
kill -TERM "$app_pid"
expect_active " " "the question after SIGTERM"
kill -HUP "$app_pid"
wait_exit "SIGHUP during the question"
[[ "$status" -eq 0 ]] || fail "SIGHUP during the question: status $status: $(cat "$work/app.log")"
expect_bytes "$work/docs/late.txt" "$work/late.orig" "SIGHUP during the question"
printf 'wtext\n' >"$work/expected"
expect_bytes "$work/docs/late.txt.recovered" "$work/expected" "SIGHUP during the question"

# An untitled document's changes go to the home directory.
start_app
type_keys "adsiz"
expect_title "• Untitled — Brimlet"
sleep 0.5
kill -HUP "$app_pid"
wait_exit "SIGHUP, untitled"
[[ "$status" -eq 0 ]] || fail "SIGHUP, untitled: status $status"
printf 'adsiz' >"$work/expected"
expect_bytes "$HOME/Untitled.recovered" "$work/expected" "SIGHUP recovery of an untitled document"

# 7b. A quit signal while an alert or panel is up: SIGTERM and SIGINT were
# ignored then. With nothing modified the program ends at once (also while
# the alert of a start-up path is up, before the event loop ran); with
# changes the alert or panel goes and "Save changes?" comes up in its place.
mkfifo "$work/docs/a-fifo"
# Starts the program on the FIFO and waits for its alert, without activating
# the document window as start_app does (that would take the focus from the
# alert); leaves the document window's id in $wid.
start_with_fifo_alert() {
  echo "start: $work/docs/a-fifo"
  "$brimlet" "$work/docs/a-fifo" >"$work/app.log" 2>&1 &
  app_pid=$!
  wait_for_window ' — Brimlet$'
  local alert=""
  for _ in $(seq 100); do
    alert="$(xdotool search --onlyvisible --name '^ $' 2>/dev/null | head -n1 || true)"
    [[ -n "$alert" ]] && break
    sleep 0.1
  done
  [[ -n "$alert" ]] || fail "the alert about the FIFO given at start-up did not come up"
  # The window manager may still be busy focusing the document window that
  # start-up activated: then the alert is brought to the front as a user
  # would (which did not make it take keys either; only a click did).
  sleep 0.5
  [[ "$(active_name)" == " " ]] || xdotool windowactivate --sync "$alert" >/dev/null 2>&1 || true
  expect_active " " "the alert about the FIFO given at start-up"
}
for signal in TERM INT; do
  start_with_fifo_alert
  kill -s "$signal" "$app_pid"
  wait_exit "SIG$signal while the start-up alert is up"
  [[ "$status" -eq 0 ]] || fail "SIG$signal while the start-up alert is up: status $status: $(cat "$work/app.log")"
done
start_app "$work/docs/kept.txt"
press ctrl+o
expect_active "Open" "the Open panel"
kill -INT "$app_pid"
wait_exit "SIGINT while the Open panel is up"
[[ "$status" -eq 0 ]] || fail "SIGINT while the Open panel is up: status $status"
expect_bytes "$work/docs/kept.txt" "$work/kept.orig" "SIGINT while the Open panel is up"
printf 'text\n' >"$work/docs/panel.txt"
start_app "$work/docs/panel.txt"
type_keys "p"
expect_title "• panel.txt — Brimlet"
press ctrl+l
expect_active " " "the Go to Line panel"
go_to_line="$(active_id)"
kill -TERM "$app_pid"
question=""
for _ in $(seq 50); do
  question="$(active_id)"
  [[ -n "$question" && "$question" != "$go_to_line" && "$(active_name)" == " " ]] && break
  question=""
  sleep 0.1
done
[[ -n "$question" ]] || fail "SIGTERM while the Go to Line panel is up: no question in its place (active: '$(active_name)')"
sleep 0.3
xdotool search --onlyvisible --name '^ $' 2>/dev/null | grep -qx "$go_to_line" &&
  fail "SIGTERM while the Go to Line panel is up: the panel is still shown"
press Return
wait_exit "SIGTERM while the Go to Line panel is up, answered Save"
[[ "$status" -eq 0 ]] || fail "SIGTERM while the Go to Line panel is up, answered Save: status $status"
printf 'ptext\n' >"$work/expected"
expect_bytes "$work/docs/panel.txt" "$work/expected" "SIGTERM while the Go to Line panel is up, answered Save"

# 7c. An alert shown at start-up takes its keys: Return dismissed nothing
# until it was clicked. Afterwards the document window takes the typing.
start_with_fifo_alert
press Return
expect_window_back "Return on the start-up alert"
expect_title "Untitled — Brimlet"
type_keys "k"
expect_title "• Untitled — Brimlet"
stop_app

# 8. A file name that is not UTF-8 is bytes: the file opens (also under
# LANG=C, where GNUstep reads arguments as ASCII), its title shows the bad byte
# as U+FFFD, and Save writes to exactly that name. A variable that is not
# UTF-8 is ignored. Both ended the program at start-up with an exception.
bad_name=$'caf\xe9.txt'
printf 'x' >"$work/docs/$bad_name"
start_app "$work/docs/$bad_name"
expect_title "caf�.txt — Brimlet"
type_keys "y"
press ctrl+s
expect_title "caf�.txt — Brimlet"
printf 'yx' >"$work/expected"
expect_bytes "$work/docs/$bad_name" "$work/expected" "Save of a name that is not UTF-8"
[[ "$(find "$work/docs" -maxdepth 1 -name 'caf*' | wc -l)" -eq 1 ]] || fail "Save wrote under another name"
stop_app
# Under LANG=C GNUstep writes WM_NAME as Latin-1 of the title's UTF-8, so the
# window is found by the end of its name and its title read from _NET_WM_NAME.
printf 'x' >"$work/docs/$bad_name"
env LANG=C "$brimlet" "$work/docs/$bad_name" >"$work/app.log" 2>&1 &
app_pid=$!
wait_for_window ' Brimlet$' "under LANG=C"
xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || true
sleep 0.8
xprop -id "$wid" _NET_WM_NAME | grep -qF '"caf�.txt — Brimlet"' ||
  fail "under LANG=C the title is $(xprop -id "$wid" _NET_WM_NAME)"
type_keys "z"
press ctrl+s
sleep 0.5
printf 'zx' >"$work/expected"
expect_bytes "$work/docs/$bad_name" "$work/expected" "Save of a name that is not UTF-8 under LANG=C"
stop_app
start_app "BRIMLET_E2E_BAD=$(printf 'caf\xe9')" "$work/docs/kept.txt"
expect_title "kept.txt — Brimlet"
stop_app

echo "PASS"
