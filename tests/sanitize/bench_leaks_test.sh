#!/usr/bin/env bash
# Runs `brimlet --bench` (built with AddressSanitizer) on a private display and
# fails when LeakSanitizer finds memory that the program's own code allocated
# and lost, directly or through Pango, cairo or GLib. GNUstep keeps its objects
# until the process ends by design: a leak whose allocation GNUstep or libobjc
# made before any frame of ours is theirs and is only counted.
#   bench_leaks_test.sh BRIMLET
set -euo pipefail
brimlet="$1"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d /tmp/brimlet-leaks-XXXXXX)"
xvfb_pid=""
# shellcheck source=tests/support/gnustep_helpers.sh
source "$here/../support/gnustep_helpers.sh"
cleanup() {
  end_gnustep_helpers "$work/tmp"
  if [[ -n "$xvfb_pid" ]]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp >"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.05; done
[[ -s "$work/display" ]] || { echo "FAIL: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

mkdir -p "$work/defaults" "$work/library" "$work/tmp" "$work/home"
# GNUstep takes $TEMP first, and only a directory no one else may enter.
chmod 700 "$work/tmp"
printf 'GNUSTEP_USER_CONFIG_FILE=\nGNUSTEP_USER_DEFAULTS_DIR=%s\nGNUSTEP_USER_DIR_LIBRARY=%s\n' \
  "$work/defaults" "$work/library" >"$work/GNUstep.conf"
printf 'first line\nsecond line with \xc3\xa7 and \xe2\x82\xac\n' >"$work/doc.txt"

status=0
# A home of its own: fontconfig keeps its cache there, GNUstep its files.
GNUSTEP_CONFIG_FILE="$work/GNUstep.conf" TEMP="$work/tmp" TMPDIR="$work/tmp" HOME="$work/home" \
  XDG_CACHE_HOME="$work/home/.cache" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
  XDG_STATE_HOME="$work/home/.local/state" \
  ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0:malloc_context_size=60:exitcode=0:log_path="$work/asan" \
  LSAN_OPTIONS=suppressions="$here/lsan.supp":print_suppressions=0 \
  timeout 120 "$brimlet" --bench "$work/doc.txt" >"$work/out" 2>&1 || status=$?
if [[ $status -ne 0 ]]; then
  echo "FAIL: brimlet --bench ended with status $status" >&2
  cat "$work/out" "$work"/asan.* 2>/dev/null >&2 || true
  exit 1
fi

# One record per leak: its frames from the allocation upward. The first frame
# that is the program's (the binary itself) or GNUstep's decides whose it is.
report="$(cat "$work"/asan.* 2>/dev/null || true)"
verdict="$(awk -v program="$(realpath "$brimlet")" -v sources="$(cd "$here/../.." && pwd)/src/" '
  function decide() {
    if (record == "") return
    if (owner == "ours") { ours++; print record > "/dev/stderr" } else theirs++
    record = ""; owner = ""
  }
  /^(Direct|Indirect) leak of/ { decide(); record = $0 "\n"; owner = ""; next }
  record != "" && /^    #[0-9]+ / {
    record = record $0 "\n"
    if (owner == "") {
      if (index($0, "libgnustep-") || index($0, "libobjc.so")) owner = "theirs"
      else if (index($0, "(" program "+") || index($0, sources)) owner = "ours"
    }
    next
  }
  record != "" && /^$/ { decide() }
  END { decide(); printf "%d %d\n", ours, theirs }
' <<<"$report")"
read -r ours theirs <<<"$verdict"
if [[ "$ours" -ne 0 ]]; then
  echo "FAIL: $ours leaks of the program's own allocations (above); $theirs of GNUstep's" >&2
  exit 1
fi
echo "no leak of the program's own; $theirs allocations of GNUstep's kept until exit"
