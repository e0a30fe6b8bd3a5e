#!/usr/bin/env bash
# The real binary under its own X server and window manager, driven with
# xdotool: the File menu's New, Open, Save, Save As, Close and Quit through
# their keys (Ctrl is the Command key), the "Save changes?" question and its
# three answers, a save that fails, and files handed over from outside with
# gopen and dropped from another X program (opened here, ignored, or opened
# by a second process). Every file the program writes is compared with the
# expected bytes.
# $1: the brimlet binary, $2: the tests' XDND drop source (xdnd_drop).
set -euo pipefail

# shellcheck source=tests/e2e/e2e_lib.sh
source "$(dirname "$0")/e2e_lib.sh" documents "$1"
# $2: the tests' XDND source, which drops files on a window as a file manager does.
xdnd_drop="$2"

second_pid=""

# The second process of case 7 is the first one's child, not ours.
end_second_process() {
  [[ -z "$second_pid" ]] || kill -9 "$second_pid" 2>/dev/null || true
}
on_cleanup end_second_process

# The Save panel is up: types an absolute path into its Name field and saves.
save_panel_to() {
  expect_active "Save" "the Save panel"
  xdotool type --delay 20 "$1"
  sleep 0.3
  press Return
}

# Ctrl+O, then the Open panel: it does not take a whole path in its field, so
# the directory goes first (with a trailing slash it moves there), then the
# field's text is replaced by the file's name.
open_with_panel() {
  press ctrl+o
  expect_active "Open" "the Open panel"
  xdotool type --delay 20 "$(dirname "$1")/"
  sleep 0.5
  press ctrl+a
  xdotool type --delay 20 "$(basename "$1")"
  sleep 0.3
  press Return
}

# The answers to "Save changes?": Save is the first button and the default,
# Cancel answers Escape, and Don't Save is one Tab away from Save.
expect_question() { expect_active " " "the question \"Save changes?\" after $1"; }
answer_save() { press Return; }
answer_cancel() { press Escape; }
answer_dont_save() { press Tab space; }

running() {
  kill -0 "$1" 2>/dev/null || return 1
  [[ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" != Z ]]
}

# Waits up to ten seconds for the program to end of itself and checks its
# exit status is 0. A question that comes up meanwhile is a failure.
expect_exit() {
  local what="$1" status=0
  for _ in $(seq 100); do
    running "$app_pid" || break
    [[ "$(active_name)" == " " ]] && fail "$what: a question came up instead of the program ending"
    sleep 0.1
  done
  running "$app_pid" && fail "$what: the program is still running"
  wait "$app_pid" || status=$?
  app_pid=""
  [[ "$status" -eq 0 ]] || fail "$what: the program ended with status $status: $(cat "$work/app.log")"
}

expect_running() { running "$app_pid" || fail "$1: the program ended: $(cat "$work/app.log")"; }

document_windows() { xdotool search --onlyvisible --name ' — Brimlet$' 2>/dev/null | wc -l; }
children() { pgrep -P "$app_pid" -x brimlet || true; }

# gopen asks the running program to open a file and waits for its answer;
# it runs in the background here, since the answer may wait for an alert.
gopen_start() {
  timeout 20 gopen -a brimlet "$1" >"$work/gopen.log" 2>&1 &
  gopen_pid=$!
}
# Waits for that gopen to end and leaves its exit status in $gopen_status.
gopen_finish() {
  for _ in $(seq 100); do
    running "$gopen_pid" || break
    sleep 0.1
  done
  running "$gopen_pid" && fail "$1: gopen did not end"
  gopen_status=0
  wait "$gopen_pid" || gopen_status=$?
  [[ "$gopen_status" -ne 124 ]] || fail "$1: gopen got no answer in 20 seconds"
}

# Waits for the window of a second process of ours, started for the file
# $1 (its name as a grep pattern in $2), and checks that it was handed a relay
# file in GNUstep's temporary directory (the private $TEMP, see e2e_lib.sh),
# named after the first process, which it has deleted by the time its window
# shows. Leaves that process's id in $second_pid. $3 says what happened.
expect_second_process() {
  local file="$1" pattern="$2" what="$3" name other_wid="" pid relay left
  name="$(basename "$file")"
  for _ in $(seq 100); do
    other_wid="$(xdotool search --onlyvisible --name "^$pattern — Brimlet\$" 2>/dev/null | head -n1 || true)"
    [[ -n "$other_wid" ]] && break
    sleep 0.1
  done
  [[ -n "$other_wid" ]] || fail "$what: no window '$name — Brimlet' appeared"
  [[ "$other_wid" != "$wid" ]] || fail "$what replaced the open document"
  [[ "$(document_windows)" -eq 2 ]] || fail "$what: $(document_windows) windows, expected 2"
  second_pid=""
  for pid in $(children); do
    if [[ "$(tr '\0' '\n' 2>/dev/null <"/proc/$pid/cmdline" | tail -n1)" == "$file" ]]; then
      second_pid="$pid"
    fi
  done
  [[ -n "$second_pid" ]] || fail "$what: no second process of ours opened it"
  relay="$(tr '\0' '\n' <"/proc/$second_pid/cmdline" | sed -n '/^--relay$/{n;p;q}')"
  [[ "$relay" == "$TEMP/brimlet-relay-$app_pid-"*.bm ]] ||
    fail "$what: the second process was not handed a relay file in $TEMP (its arguments: $(tr '\0' ' ' <"/proc/$second_pid/cmdline"))"
  for _ in $(seq 30); do
    [[ -e "$relay" ]] || break
    sleep 0.1
  done
  left="$(find "$TEMP" -name "brimlet-relay-$app_pid-*")"
  [[ -z "$left" ]] || fail "$what: relay files were left behind: $left"
}

# 1. A new window: typed text with Turkish letters and a line break, saved
# through the Save panel, is on disk byte for byte and the title takes the
# file's name without the modified mark.
start_app
expect_title "Untitled — Brimlet"
type_keys "Merhaba dünya"
press Return
type_keys "ikinci"
expect_title "• Untitled — Brimlet"
press ctrl+s
save_panel_to "$work/out.txt"
expect_title "out.txt — Brimlet"
printf 'Merhaba dünya\nikinci' >"$work/expected1"
expect_bytes "$work/out.txt" "$work/expected1" "saving a new document"
stop_app

# 2. A Windows-1254 file opened with Ctrl+O through the Open panel into a
# blank window, edited at its end and saved: written back in Windows-1254.
mkdir "$work/docs"
printf 'Kar\xfe\xfd \xf0\xfcl \xdd\xde\n' >"$work/docs/turkish.txt"
[[ "$(iconv -f CP1254 -t UTF-8 "$work/docs/turkish.txt")" == "Karşı ğül İŞ" ]] ||
  fail "the Windows-1254 fixture does not read as intended"
start_app
open_with_panel "$work/docs/turkish.txt"
expect_title "turkish.txt — Brimlet"
[[ "$(document_windows)" -eq 1 ]] || fail "opening into a blank window made another window"
press ctrl+End
type_keys "ğ€"
expect_title "• turkish.txt — Brimlet"
press ctrl+s
expect_title "turkish.txt — Brimlet"
printf 'Karşı ğül İŞ\nğ€' | iconv -f UTF-8 -t CP1254 >"$work/expected2"
expect_bytes "$work/docs/turkish.txt" "$work/expected2" "saving an edited Windows-1254 file"
stop_app

# 3. Quit with unsaved changes: Save brings up the Save panel, and cancelling
# that panel cancels the quit; Don't Save then quits with status 0.
start_app
type_keys "kaydedilmedi"
expect_title "• Untitled — Brimlet"
press ctrl+q
expect_question "Quit"
answer_save
expect_active "Save" "the Save panel after answering Save"
press Escape
expect_window_back "cancelling the Save panel while quitting"
sleep 0.5
expect_running "cancelling the Save panel while quitting"
expect_title "• Untitled — Brimlet"
press ctrl+q
expect_question "Quit a second time"
answer_dont_save
expect_exit "Quit answered Don't Save"

# 4. Close with unsaved changes: Cancel keeps the window and its changes;
# Don't Save closes it, and with its only window closed the program ends
# without asking again. The file stays as it was.
printf 'dört\n' >"$work/four.txt"
cp "$work/four.txt" "$work/expected4"
start_app "$work/four.txt"
expect_title "four.txt — Brimlet"
type_keys "değişti"
expect_title "• four.txt — Brimlet"
press ctrl+w
expect_question "Close"
answer_cancel
expect_window_back "Close answered Cancel"
expect_running "Close answered Cancel"
[[ "$(document_windows)" -eq 1 ]] || fail "Close answered Cancel: the window is gone"
expect_title "• four.txt — Brimlet"
press ctrl+w
expect_question "Close a second time"
answer_dont_save
expect_exit "Close answered Don't Save"
expect_bytes "$work/four.txt" "$work/expected4" "closing without saving"

# 5. New with unsaved changes to a file: Cancel changes nothing; Don't Save
# gives an empty untitled document in the same window and leaves the file as
# it was (what is typed next and saved is all the new document holds).
printf 'beş\n' >"$work/five.txt"
cp "$work/five.txt" "$work/expected5"
start_app "$work/five.txt"
expect_title "five.txt — Brimlet"
type_keys "altı"
expect_title "• five.txt — Brimlet"
press ctrl+n
expect_question "New"
answer_cancel
expect_window_back "New answered Cancel"
expect_title "• five.txt — Brimlet"
expect_bytes "$work/five.txt" "$work/expected5" "New answered Cancel"
press ctrl+n
expect_question "New a second time"
answer_dont_save
expect_window_back "New answered Don't Save"
expect_title "Untitled — Brimlet"
expect_bytes "$work/five.txt" "$work/expected5" "New answered Don't Save"
[[ "$(document_windows)" -eq 1 ]] || fail "New made another window"
type_keys "yeni"
press ctrl+s
save_panel_to "$work/five-new.txt"
expect_title "five-new.txt — Brimlet"
printf 'yeni' >"$work/expected5new"
expect_bytes "$work/five-new.txt" "$work/expected5new" "saving the document New made"
stop_app

# 6. Save As into a directory this process cannot write to: an alert says
# so, the document keeps its changes and nothing appears in the directory.
# root writes through permissions, so there the directory is made immutable.
locked="$work/locked"
mkdir "$locked"
locked_ok=1
if [[ "$(id -u)" -eq 0 ]]; then
  on_cleanup chattr -i "$locked"
  if ! chattr +i "$locked" 2>/dev/null; then
    echo "SKIP: case 6 (a failing save): chattr +i does not work here"
    locked_ok=""
  fi
else
  on_cleanup chmod 0755 "$locked"
  chmod 0555 "$locked"
fi
if [[ -n "$locked_ok" ]]; then
  touch "$locked/probe" 2>/dev/null && fail "the locked directory can still be written to"
  start_app
  type_keys "yazılamaz"
  expect_title "• Untitled — Brimlet"
  press ctrl+shift+s
  save_panel_to "$locked/new.txt"
  expect_active " " "the alert about the failed save"
  press Return
  expect_window_back "dismissing the alert about the failed save"
  expect_running "a failed save"
  expect_title "• Untitled — Brimlet"
  [[ -z "$(ls -A "$locked")" ]] || fail "a failed save left files behind: $(ls -A "$locked")"
  stop_app
fi

# 7. Files from outside (gopen): a blank window opens the file itself; the
# file it already shows is not opened again; another file opens in a second
# process of its own, handed over in a relay file that process deletes.
printf 'yedi\n' >"$work/seven.txt"
printf 'sekiz\n' >"$work/seven-other.txt"
start_app
gopen_start "$work/seven.txt"
gopen_finish "gopen on a blank window"
[[ "$gopen_status" -eq 0 ]] || fail "gopen on a blank window ended with status $gopen_status: $(cat "$work/gopen.log")"
expect_title "seven.txt — Brimlet"
[[ -z "$(children)" ]] || fail "gopen on a blank window started another process"

gopen_start "$work/seven.txt"
gopen_finish "gopen of the file already open"
[[ "$gopen_status" -eq 0 ]] || fail "gopen of the file already open ended with status $gopen_status"
sleep 1.5
[[ -z "$(children)" ]] || fail "gopen of the file already open started another process"
[[ "$(document_windows)" -eq 1 ]] || fail "gopen of the file already open made another window"
expect_title "seven.txt — Brimlet"

gopen_start "$work/seven-other.txt"
gopen_finish "gopen of another file"
[[ "$gopen_status" -eq 0 ]] || fail "gopen of another file ended with status $gopen_status"
expect_second_process "$work/seven-other.txt" 'seven-other\.txt' "gopen of another file"
expect_title "seven.txt — Brimlet"
kill -9 "$second_pid" 2>/dev/null || true
second_pid=""
stop_app

# 8. Things that are not files from outside: a directory and a FIFO handed to
# a blank window each bring up an alert at once (no waiting for a writer);
# dismissed, the window is still blank and untitled: its text area is pixel
# for pixel what it was before. The caret blinks, so a few screenshots are
# taken until one catches it in the same phase as the first.
mkdir "$work/a-directory"
mkfifo "$work/a-fifo"
start_app
window_geometry
text_area="800x560+$X+$content_top"
shot blank
for thing in a-directory a-fifo; do
  gopen_start "$work/$thing"
  expect_active " " "the alert about opening $thing"
  press Return
  gopen_finish "gopen of $thing"
  expect_window_back "dismissing the alert about $thing"
  expect_running "gopen of $thing"
  expect_title "Untitled — Brimlet"
  [[ -z "$(children)" ]] || fail "gopen of $thing started another process"
  same=""
  for _ in $(seq 12); do
    sleep 0.23
    import -window root "$work/after-$thing.png"
    count="$(differing blank "after-$thing" "$text_area")"
    if [[ "$count" -eq 0 ]]; then
      same=1
      break
    fi
  done
  [[ -n "$same" ]] || fail "the text area is no longer blank after gopen of $thing (see $work/after-$thing.png)"
done
stop_app

# 9. Files dropped from another X program, the way a file manager drops them
# (the tests' own XDND source): on a blank window the first file opens here
# and the second in a process of its own, handed over in a relay file. The
# file already open dropped again changes nothing. A directory dropped on a
# blank window brings up the alert, and the window stays blank.
printf 'dokuz\n' >"$work/nine a.txt"
printf 'on\n' >"$work/nine-ğü.txt"
mkdir "$work/a-dropped-directory"
start_app
# The answers wait for the window, which a busy machine delays: 20 s at most.
"$xdnd_drop" --timeout 20 --window "$wid" "$work/nine a.txt" "$work/nine-ğü.txt" >"$work/drop.log" 2>&1 ||
  fail "the drop of two files was refused: $(cat "$work/drop.log")"
expect_title "nine a.txt — Brimlet"
expect_second_process "$work/nine-ğü.txt" 'nine-ğü\.txt' "dropping a second file"
expect_title "nine a.txt — Brimlet"
"$xdnd_drop" --timeout 20 --window "$wid" "$work/nine a.txt" >"$work/drop.log" 2>&1 ||
  fail "the drop of the open file was refused: $(cat "$work/drop.log")"
sleep 1.5
[[ "$(document_windows)" -eq 2 ]] || fail "dropping the open file again made another window"
[[ "$(children | wc -w)" -eq 1 ]] || fail "dropping the open file again started another process"
expect_title "nine a.txt — Brimlet"
kill -9 "$second_pid" 2>/dev/null || true
second_pid=""
stop_app

start_app
# The source waits for the drop to finish, which is after the alert is answered.
"$xdnd_drop" --timeout 30 --window "$wid" "$work/a-dropped-directory" >"$work/drop.log" 2>&1 &
drop_pid=$!
expect_active " " "the alert about the dropped directory"
press Return
wait "$drop_pid" 2>/dev/null || true
expect_window_back "dismissing the alert about the dropped directory"
expect_running "dropping a directory"
expect_title "Untitled — Brimlet"
[[ -z "$(children)" ]] || fail "dropping a directory started another process"
stop_app

echo "PASS"
