#!/usr/bin/env bash
# A high-resolution setting: Xft.dpi in the X resources (as desktops set it)
# scales the window by dpi / 96; at 192 dpi the window, twice as large, no
# longer fits this 1280 x 1024 screen and is made to fit, and its menu bar
# shows its titles (it was drawn empty); the user's own GSScaleFactor wins
# over the resources.
# $1: the brimlet binary.
set -euo pipefail

# shellcheck source=tests/e2e/e2e_lib.sh
source "$(dirname "$0")/e2e_lib.sh" scale "$1"

client_width() { xwininfo -id "$wid" | awk '/^ *Width:/ {print $2}'; }

start_app
[[ "$(client_width)" -eq 800 ]] || fail "at 96 dpi the window is $(client_width) pixels wide, not 800"
stop_app

xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "$(printf 'Xft.antialias:\t1\nXft.dpi:\t192\n')"
start_app
width="$(client_width)"
[[ "$width" -gt 1000 && "$width" -le 1280 ]] || fail "at 192 dpi the window is $width pixels wide"
window_geometry
shot scaled
# The menu bar is the client window's top strip (22 points, 44 pixels).
[[ "$(colours scaled "400x36+$((X + 4))+$((Y + 4))")" -ge 3 ]] || fail "the menu bar at 192 dpi shows no titles"
stop_app

# The user's own setting wins over the resources.
defaults write NSGlobalDomain GSScaleFactor 1 || fail "could not write the user's GSScaleFactor"
start_app
[[ "$(client_width)" -eq 800 ]] || fail "with GSScaleFactor 1 the window is $(client_width) pixels wide, not 800"
stop_app
echo "PASS"
