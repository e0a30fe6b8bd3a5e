#!/usr/bin/env bash
# Where the desktop prefers dark (org.freedesktop.appearance color-scheme 1,
# read from the settings portal), the window, its menu bar and the text area
# are dark, the text light; when the setting changes the window follows at
# once, both ways, without a restart. With no settings portal the look is
# the light one.
# $1: the brimlet binary, $3: the tests' settings portal.
set -euo pipefail

# shellcheck source=tests/e2e/e2e_lib.sh
source "$(dirname "$0")/e2e_lib.sh" dark "$1"
settings_portal="$3"

bus_pid="" portal_pid=""
end_bus() {
  exec 5>&- 2>/dev/null || true
  end_process "$portal_pid"
  end_process "$bus_pid"
}
on_cleanup end_bus

start_private_bus

pixel() { convert "$work/$1.png" -format "%[fx:int(255*p{$2,$3}.r)],%[fx:int(255*p{$2,$3}.g)],%[fx:int(255*p{$2,$3}.b)]" info:; }
near() {
  local -a have=(${1//,/ }) want=(${2//,/ })
  local i
  for i in 0 1 2; do
    ((have[i] - want[i] <= 6 && want[i] - have[i] <= 6)) || return 1
  done
}
# Waits up to five seconds for the window's background, menu bar and text
# area to have the colours $1 (window and bar) and $2 (text area).
expect_look() {
  local frame="$1" text="$2" what="$3" bg bar area
  for _ in $(seq 25); do
    import -window root "$work/look.png"
    bg="$(pixel look $((X + WIDTH - 30)) $((Y + HEIGHT - 10)))"
    bar="$(pixel look $((X + WIDTH - 30)) $((Y + 8)))"
    area="$(pixel look $((X + 600)) $((content_top + 300)))"
    near "$bg" "$frame" && near "$bar" "$frame" && near "$area" "$text" && return 0
    sleep 0.2
  done
  fail "$what: window $bg, menu bar $bar, text area $area; expected $frame, $frame, $text"
}
light_frame=247,246,244 light_text=255,255,255
dark_frame=48,48,48 dark_text=30,30,30

# No settings portal on the bus: light.
printf 'some text\n' >"$work/a.txt"
start_app "$work/a.txt"
window_geometry
expect_look $light_frame $light_text "with no settings portal"
stop_app

# The desktop prefers dark: dark from the start, the text drawn light.
mkfifo "$work/scheme"
"$settings_portal" 1 <"$work/scheme" >"$work/portal.out" 2>&1 &
portal_pid=$!
exec 5>"$work/scheme"
for _ in $(seq 50); do
  grep -qx ready "$work/portal.out" && break
  sleep 0.1
done
grep -qx ready "$work/portal.out" || fail "the settings portal did not start: $(cat "$work/portal.out")"
start_app "$work/a.txt"
window_geometry
expect_look $dark_frame $dark_text "when the desktop prefers dark"
shot dark
n="$(convert "$work/dark.png" -crop "120x16+$((X + 4))+$((content_top + 4))" +repage -fx 'r>0.6?1:0' -format '%[fx:mean*w*h]' info:)"
[[ "${n%.*}" -gt 20 ]] || fail "the text in the dark text area is not drawn light ($n light pixels)"

# The desktop switches: the window follows live, both ways.
echo 0 >&5
expect_look $light_frame $light_text "after the desktop switched to no preference"
echo 1 >&5
expect_look $dark_frame $dark_text "after the desktop switched back to dark"
stop_app
echo "PASS"
