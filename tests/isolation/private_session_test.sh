#!/usr/bin/env bash
# The tests keep off the user's desktop. A Brimlet stands for one the user has
# open: it runs in a "user session" of its own (its home, GNUstep defaults and
# notification server, as e2e_lib.sh makes them). A test process of the suite
# that picks a font (which stores it and announces it to every Brimlet) is
# started from inside that session, inheriting its environment as the suite
# inherits the user's. The outside Brimlet must keep its font, the session's
# GNUstep files must stay as they were, and so must the real home's
# (~/GNUstep: Defaults, Library/Services/.GNUstepServices, .GNUstepAppList).
# $1: the brimlet binary, $2: the app tests' binary (test_app).
set -euo pipefail

# shellcheck source=tests/e2e/e2e_lib.sh
source "$(dirname "$0")/../e2e/e2e_lib.sh" isolation "$1"
test_app="$2"

# What is under a directory: every folder by name (a lock folder GNUstep makes
# and removes again changes only its time) and every file with its size and
# modification time; nothing when the directory does not exist.
snapshot() {
  { find "$1" \( -type d -printf 'd %P\n' \) -o \( -type f -printf 'f %P %s %T@\n' \) 2>/dev/null || true; } | sort
}
real_home="$(getent passwd "$(id -un)" | cut -d: -f6)"

printf 'MMMMMMMMMM iiiiiiiiii\nWWWWW .....\n' >"$work/open.txt"
start_app "$work/open.txt"
window_geometry
shot before
snapshot "$work/home" >"$work/session.before"
snapshot "$real_home/GNUstep" >"$work/real.before"

# The suite's font test, run from inside the session without arguments, as
# ctest runs it (the filter comes through the environment).
status=0
GTEST_FILTER=DisplayFont.ChangeFontAppliesStoresAndSurvivesARestart timeout 120 "$test_app" \
  >"$work/test_app.log" 2>&1 || status=$?
[[ "$status" -eq 0 ]] || fail "the font test itself failed (status $status): $(tail -n 20 "$work/test_app.log")"
grep -q '1 test' "$work/test_app.log" || fail "the font test did not run: $(tail -n 5 "$work/test_app.log")"
sleep 1

shot after
[[ "$(differing before after "$text_region")" -eq 0 ]] || fail "the Brimlet outside the suite changed its font"
snapshot "$work/home" >"$work/session.after"
diff "$work/session.before" "$work/session.after" >"$work/session.diff" ||
  fail "the test wrote into the session's GNUstep home: $(cat "$work/session.diff")"
snapshot "$real_home/GNUstep" >"$work/real.after"
diff "$work/real.before" "$work/real.after" >"$work/real.diff" ||
  fail "the test wrote into the real $real_home/GNUstep: $(cat "$work/real.diff")"
stop_app
echo "PASS"
