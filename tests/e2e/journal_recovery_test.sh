#!/usr/bin/env bash
# The recovery journal with the real binary under its own X server: typing
# into a file and into an untitled window, kill -9, and the next start asks
# ("Brimlet was not closed properly. ..."): Discard leaves the file as it was
# and removes the journal, Recover gives the text back marked modified with
# the file untouched, an untitled document is offered at a start with no
# file, in Turkish too; quitting with Don't Save removes the journal.
# $1: the brimlet binary.
set -euo pipefail

# shellcheck source=tests/e2e/e2e_lib.sh
source "$(dirname "$0")/e2e_lib.sh" journal "$1"

journals() { ls "$XDG_STATE_HOME/brimlet" 2>/dev/null | grep -c '^journal-' || true; }
kill_app() {
  kill -9 "$app_pid"
  wait "$app_pid" 2>/dev/null || true
  app_pid=""
}
# Starts brimlet without start_app's clean-up of journals; waits for the question.
start_asking() {
  env "$@" >"$work/app.log" 2>&1 &
  app_pid=$!
  expect_active " " "the recovery question"
}
# The document window once the question is answered, in $wid.
find_window() {
  wid=""
  for _ in $(seq 100); do
    wid="$(xdotool search --onlyvisible --name ' — Brimlet$' 2>/dev/null | head -n1 || true)"
    [[ -n "$wid" ]] && break
    sleep 0.1
  done
  [[ -n "$wid" ]] || fail "no window after the question"
  xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || true
  sleep 0.3
}
turkish=(LANG=C.UTF-8 LC_MESSAGES=tr_TR.UTF-8 LANGUAGE=tr:en)

# 1. Typed into a file, killed: the journal holds the keys within a second.
printf 'dosyadaki metin\n' >"$work/a.txt"
start_app "$work/a.txt"
type_keys "yeni "
sleep 1
kill_app
[[ "$(journals)" -eq 1 ]] || fail "no journal after the kill"

# 2. Discard: the file's own text, the journal gone, nothing asked again.
start_asking "$brimlet" "$work/a.txt"
press Tab space
find_window
expect_title "a.txt — Brimlet"
[[ "$(journals)" -eq 0 ]] || fail "Discard left the journal"
kill_app

# 3. Recover: the typed text, marked modified; the file untouched until saved.
start_app "$work/a.txt"
type_keys "ikinci "
sleep 1
kill_app
start_asking "$brimlet" "$work/a.txt"
press Return
find_window
expect_title "• a.txt — Brimlet"
printf 'dosyadaki metin\n' >"$work/expected"
expect_bytes "$work/a.txt" "$work/expected" "the file after Recover, before a save"
press ctrl+s
expect_title "a.txt — Brimlet"
printf 'ikinci dosyadaki metin\n' >"$work/expected"
expect_bytes "$work/a.txt" "$work/expected" "the recovered text saved"
[[ "$(journals)" -eq 0 ]] || fail "the save left the journal"
kill_app

# 4. An untitled document, in Turkish, offered at a start with no file.
start_app "${turkish[@]}"
type_keys "adsız belge"
sleep 1
kill_app
start_asking "${turkish[@]}" "$brimlet"
press Return
find_window
expect_title "• Adsız — Brimlet"
press ctrl+s
expect_active "Kaydet" "the Save panel (Turkish)"
xdotool type --delay 20 "$work/untitled.txt"
sleep 0.3
press Return
expect_title "untitled.txt — Brimlet"
printf 'adsız belge' >"$work/expected"
expect_bytes "$work/untitled.txt" "$work/expected" "the recovered untitled document"
kill_app

# 5. Quit with Don't Save removes the journal: the next start asks nothing.
start_app "$work/a.txt"
type_keys "bırakılan "
sleep 1
[[ "$(journals)" -eq 1 ]] || fail "no journal while typing"
press ctrl+q
expect_active " " "the question \"Save changes?\""
press Tab space
for _ in $(seq 100); do
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
wait "$app_pid" 2>/dev/null || true
app_pid=""
[[ "$(journals)" -eq 0 ]] || fail "quitting with Don't Save left the journal"
echo "PASS"
