#!/usr/bin/env bash
# The program's own light look, as the screen shows it: a light window and
# menu bar, a white text area, one slim scroller on the right without arrow
# buttons, and no horizontal scroller when no line is wider than the view.
# $1: the brimlet binary.
set -euo pipefail

# shellcheck source=tests/e2e/e2e_lib.sh
source "$(dirname "$0")/e2e_lib.sh" theme "$1"

# The colour of one screen pixel of the screenshot $1 as "R,G,B".
pixel() { convert "$work/$1.png" -format "%[fx:int(255*p{$2,$3}.r)],%[fx:int(255*p{$2,$3}.g)],%[fx:int(255*p{$2,$3}.b)]" info:; }
# Fails unless the pixel is within 6 of the colour $4 in each channel.
expect_pixel() {
  local got want="$4" what="$5" i
  got="$(pixel "$1" "$2" "$3")"
  local -a have=(${got//,/ }) expected=(${want//,/ })
  for i in 0 1 2; do
    ((have[i] - expected[i] <= 6 && expected[i] - have[i] <= 6)) || fail "$what at $2,$3 is $got, expected about $want"
  done
}
# The distinct colours inside a region of the screenshot.
count_colours() { convert "$work/$1.png" -crop "$2" +repage -format %k info:; }

# Short lines, many more than the view shows: a vertical scroller and no
# line wider than the view.
seq 1 300 | sed 's/^/short line /' >"$work/lines.txt"
start_app "$work/lines.txt"
window_geometry
shot light
right=$((X + WIDTH - 1))
bottom=$((content_top + 579)) # the scroll view's last row of pixels

expect_pixel light $((X + WIDTH - 30)) $((Y + HEIGHT - 10)) 247,246,244 "the window's background"
expect_pixel light $((X + WIDTH - 30)) $((Y + 8)) 247,246,244 "the menu bar"
expect_pixel light $((X + 600)) $((content_top + 300)) 255,255,255 "the text area"

# The scroller: on the right, at most 11 pixels wide, its knob at the top.
expect_pixel light $((right - 5)) $((content_top + 20)) 176,176,176 "the scroller's knob"
expect_pixel light $((right - 12)) $((content_top + 20)) 255,255,255 "the text left of the scroller"
expect_pixel light $((X + 2)) $((content_top + 300)) 255,255,255 "the left edge (no scroller there)"
# No arrow buttons: the bottom of the scroller is plain track.
n="$(count_colours light "8x60+$((right - 7))+$((bottom - 59))")"
[[ "$n" -eq 1 ]] || fail "the bottom of the scroller shows $n colours (arrow buttons?)"
# RegressionHorizontalScrollerWithNothingToScroll: the bottom rows of the
# scroll view are text background, no scroller track or knob.
n="$(count_colours light "560x14+$((X + 200))+$((bottom - 13))")"
[[ "$n" -eq 1 ]] || fail "the bottom of the text area shows $n colours (a horizontal scroller?)"
stop_app

# A line wider than the view brings the horizontal scroller, slim as well.
{
  printf 'x%.0s' $(seq 400)
  printf '\n'
} >"$work/wide.txt"
start_app "$work/wide.txt"
window_geometry
shot wide
bottom=$((content_top + 579))
expect_pixel wide $((X + 30)) $((bottom - 5)) 176,176,176 "the horizontal scroller's knob"
expect_pixel wide $((X + 30)) $((bottom - 13)) 255,255,255 "the text above the horizontal scroller"
stop_app
echo "PASS"
