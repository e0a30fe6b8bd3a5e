#!/usr/bin/env bash
# What a user feels, measured through X the same way for Brimlet, geany and
# mousepad in one run: a program is launched under a private Xvfb with
# openbox, and drawwait times the first frame, keys (key press to first
# changed pixel) and bursts (until the screen is quiet again), and reads the
# peak memory. One line per program and case.
# Run by hand:  bench/feel_table.sh path/to/brimlet [path/to/drawwait.c] [cases...]
# Cases: open1g key1m key100m keys50 wrapkey1m wrapkey100m wrapon100m
#        line10m linekey10m wheel100m rows36 empty emptycold   (default: all)
# The drawwait source is ../shared/tools/drawwait.c beside the repository
# unless given. Files are made in a temporary directory and removed at exit.
set -euo pipefail

brimlet="$(realpath "$1")"
root="$(cd "$(dirname "$0")/.." && pwd)"
drawwait_src="${2:-$root/../shared/tools/drawwait.c}"
shift $(($# >= 2 ? 2 : 1))
cases=("$@")
((${#cases[@]})) || cases=(open1g key1m key100m keys50 wrapkey1m wrapkey100m wrapon100m line10m linekey10m wheel100m rows36 empty emptycold)

source "$root/bench/bench_session.sh"

cc -O2 -o "$work/drawwait" "$drawwait_src" -lX11 -lXext -lXtst

# geany gets Ctrl+Alt+W for word wrap; mousepad reads it from its settings.
mkdir -p "$home/geany" "$home/.config/glib-2.0/settings"
printf '[Bindings]\nmenu_linewrap=<Primary><Alt>w\n' >"$home/geany/keybindings.conf"
export GSETTINGS_BACKEND=keyfile

# mousepad reads word wrap from its settings; Brimlet and geany get Ctrl+Alt+W.
mousepad_wrap() {
  local file="$home/.config/glib-2.0/settings/keyfile"
  if [[ "$1" == on ]]; then
    printf '[org/xfce/mousepad/preferences/view]\nword-wrap=true\n' >"$file"
  else
    : >"$file"
  fi
}

# Text files: lines of Turkish and ASCII words (make_lines), one long line, or long rows.
make_long_lines() {  # path, lines, bytes per line
  python3 - "$1" "$2" "$3" <<'PY'
import sys
path, count, width = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
words = b"the quick brown fox jumps over the lazy dog "
row = (words * (width // len(words) + 1))[:width] + b"\n"
with open(path, "wb") as f:
    for _ in range(count):
        f.write(row)
PY
}
file_for() {
  local name="$1" path="$work/$1.txt"
  [[ -e "$path" ]] && { echo "$path"; return; }
  case "$name" in
    1m) make_lines "$path" 1048576 ;;
    100m) make_lines "$path" 104857600 ;;
    1g) make_lines "$path" 1073741824 ;;
    line10m) make_long_lines "$path" 1 10485760 ;;
    rows36) make_long_lines "$path" 36 1048576 ;;
  esac
  cat "$path" >/dev/null
  echo "$path"
}

# One drawwait run of each program on a file: run PROGRAM FILE drawwait-options...
run() {
  local program="$1" file="$2"
  shift 2
  local cmd
  case "$program" in
    brimlet) cmd=("$brimlet" "$file") ;;
    geany) cmd=(geany -c "$home/geany" -i "$file") ;;
    mousepad) cmd=(mousepad --disable-server "$file") ;;
  esac
  "$work/drawwait" -t 120 -D 30 "$@" -- "${cmd[@]}" 2>/dev/null | tail -n1
}

# Prints "case program: figures" for each available program.
row() {
  local name="$1" file="$2"
  shift 2
  local program
  for program in brimlet geany mousepad; do
    [[ "$program" == brimlet ]] || command -v "$program" >/dev/null || continue
    printf '%-12s %-9s %s\n' "$name" "$program" "$(run "$program" "$file" "$@")"
  done
}
row_wrap() {
  local name="$1" file="$2"
  shift 2
  mousepad_wrap on
  local program
  for program in brimlet geany mousepad; do
    [[ "$program" == brimlet ]] || command -v "$program" >/dev/null || continue
    local pre=(-K "ctrl+alt+w sleep300")
    [[ "$program" == mousepad ]] && pre=()
    printf '%-12s %-9s %s\n' "$name" "$program" "$(run "$program" "$file" "${pre[@]}" "$@")"
  done
  mousepad_wrap off
}

for c in "${cases[@]}"; do
  case "$c" in
    open1g) row open-1GB "$(file_for 1g)" ;;
    key1m) row key-1MB "$(file_for 1m)" -L 15 ;;
    key100m) row key-100MB "$(file_for 100m)" -L 15 ;;
    keys50) row keys50-100MB "$(file_for 100m)" -T 50 ;;
    wrapkey1m) row_wrap wrapkey-1MB "$(file_for 1m)" -L 15 -T 50 ;;
    wrapkey100m) row_wrap wrapkey-100MB "$(file_for 100m)" -L 9 ;;
    wrapon100m) printf '%-12s %-9s %s\n' wrapon-100MB brimlet \
      "$(run brimlet "$(file_for 100m)" -k "ctrl+alt+w")" ;;
    line10m) row open-line10MB "$(file_for line10m)" ;;
    linekey10m) row key-line10MB "$(file_for line10m)" -K "ctrl+End sleep300" -L 9 ;;
    wheel100m) row wheel-100MB "$(file_for 100m)" -k "wheel*150" ;;
    rows36) row rows36x1MB "$(file_for rows36)" ;;
    empty | emptycold)
      # An empty file, five times each, after one start that makes the caches
      # a first start in a new home makes (fonts, GNUstep's application list).
      # emptycold ends GNUstep's services of this run before each start.
      : >"$work/empty.txt"
      run brimlet "$work/empty.txt" >/dev/null
      for i in 1 2 3 4 5; do
        [[ "$c" == emptycold ]] && end_gnustep_services
        row "open-$c-$i" "$work/empty.txt"
      done ;;
    *) echo "unknown case $c" >&2 ;;
  esac
done
