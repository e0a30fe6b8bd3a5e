#!/usr/bin/env bash
# What a user feels, measured through X the same way for Brimlet, geany and
# mousepad in one run: a program is launched under a private Xvfb with
# openbox, and drawwait times the first frame, keys (key press to first
# changed pixel) and bursts (until the screen is quiet again), and reads the
# peak memory. One line per program and case.
# Run by hand:  bench/feel_table.sh path/to/brimlet [path/to/drawwait.c] [cases...]
# Cases: open1g key1m key100m keys50 wrapkey1m wrapkey100m wrapon100m
#        line10m linekey10m wheel100m rows36 empty emptycold
#        findreturn100m findctrlg100m gotoline100m   (default: all)
# The find and Go to Line cases time one key (Return in the find field, Find
# Next's Ctrl+G, Return in Go to Line) until the screen is quiet with the place
# shown, each run with a temporary directory (TEMP, TMP) of its own.
# The drawwait source is ../shared/tools/drawwait.c beside the repository
# unless given. Files are made in a temporary directory and removed at exit.
set -euo pipefail

brimlet="$(realpath "$1")"
root="$(cd "$(dirname "$0")/.." && pwd)"
drawwait_src="${2:-$root/../shared/tools/drawwait.c}"
shift $(($# >= 2 ? 2 : 1))
cases=("$@")
((${#cases[@]})) || cases=(open1g key1m key100m keys50 wrapkey1m wrapkey100m wrapon100m line10m linekey10m wheel100m rows36 empty emptycold
  findreturn100m findctrlg100m gotoline100m)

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
    find100m)  # "zebra" twice: near the start and on the last line
      make_lines "$path" 104857600
      python3 - "$path" <<'PY'
import os, sys
with open(sys.argv[1], "r+b") as f:
    f.seek(1000); f.write(b"zebra")
    f.seek(os.path.getsize(sys.argv[1]) - 60); f.write(b"zebra")
PY
      ;;
    rows36) make_long_lines "$path" 36 1048576 ;;
  esac
  cat "$path" >/dev/null
  echo "$path"
}

# One drawwait run of each program on a file: run PROGRAM FILE drawwait-options...
# With fresh_temp=1 the run gets a TEMP and TMP of its own, whose GNUstep
# services are ended after it.
fresh_temp=0
run() {
  local program="$1" file="$2"
  shift 2
  local cmd
  case "$program" in
    brimlet) cmd=("$brimlet" "$file") ;;
    geany) cmd=(geany -c "$home/geany" -i "$file") ;;
    mousepad) cmd=(mousepad --disable-server "$file") ;;
  esac
  if ((fresh_temp)); then
    local tmp
    tmp="$(mktemp -d "$work/run-XXXXXX")"
    TEMP="$tmp" TMP="$tmp" TMPDIR="$tmp" "$work/drawwait" -t 120 -D 30 "$@" -- "${cmd[@]}" 2>/dev/null | tail -n1
    TEMP="$tmp" end_gnustep_services
    rm -rf "$tmp"
  else
    "$work/drawwait" -t 120 -D 30 "$@" -- "${cmd[@]}" 2>/dev/null | tail -n1
  fi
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

# One key timed in each program, after keys that differ where the programs do:
# row_keys NAME FILE KEY "brimlet pre-keys" "geany pre-keys" "mousepad pre-keys".
# Brimlet and mousepad search as the pattern is typed; geany's Find dialog
# finds the first match with Return. FEEL_SHOTS=DIR keeps each program's
# screen after the timed key (DIR/NAME-PROGRAM.ppm.typed.ppm) to check it.
row_keys() {
  local name="$1" file="$2" key="$3"
  local -A pre=([brimlet]="$4" [geany]="$5" [mousepad]="$6")
  local program
  fresh_temp=1
  for program in brimlet geany mousepad; do
    [[ "$program" == brimlet ]] || command -v "$program" >/dev/null || continue
    local shot=()
    [[ -n "${FEEL_SHOTS:-}" ]] && shot=(-o "$FEEL_SHOTS/$name-$program.ppm")
    printf '%-12s %-9s %s\n' "$name" "$program" \
      "$(run "$program" "$file" "${shot[@]}" -K "${pre[$program]}" -k "$key")"
  done
  fresh_temp=0
}
find_typed="ctrl+f sleep700 z e b r a sleep1500"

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
    findreturn100m)  # Return in the find field: from the first match to the last line
      row_keys findreturn-100MB "$(file_for find100m)" Return "$find_typed" \
        "$find_typed Return sleep1500" "$find_typed" ;;
    findctrlg100m)  # Find Next's key from the text, the first match selected
      row_keys findctrlg-100MB "$(file_for find100m)" ctrl+g "$find_typed Escape sleep700" \
        "$find_typed Return sleep1500 Escape sleep700" "$find_typed Escape sleep700" ;;
    gotoline100m)  # Return in Go to Line (Ctrl+L in all three) to line 900000
      row_keys gotoline-100MB "$(file_for 100m)" Return "ctrl+l sleep700 9 0 0 0 0 0 sleep700" \
        "ctrl+l sleep700 9 0 0 0 0 0 sleep700" "ctrl+l sleep700 9 0 0 0 0 0 sleep700" ;;
    *) echo "unknown case $c" >&2 ;;
  esac
done
