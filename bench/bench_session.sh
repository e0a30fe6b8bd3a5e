# Sourced by the end-to-end benchmark scripts. Gives them:
# - $work, a temporary directory removed at exit, with $home in it: a private
#   home with its own GNUstep defaults and XDG directories, exported as HOME;
# - a private Xvfb (screen $bench_screen, default 1600x1200x24) with openbox,
#   exported as DISPLAY, and a session bus when dbus-daemon is installed;
# - $pids: processes the script adds there are killed at exit with the rest;
# - make_lines PATH SIZE: about SIZE bytes of UTF-8 lines of Turkish and ASCII.
work="$(mktemp -d /tmp/brimlet-bench-XXXXXX)"
home="$work/home"
pids=()
bench_cleanup() {
  local pid
  end_gnustep_services 2>/dev/null || true
  for pid in "${pids[@]}"; do
    # The session bus is no child of this shell: wait fails for it, which must not end the cleanup.
    [[ -n "$pid" ]] && kill -9 "$pid" 2>/dev/null && { wait "$pid" 2>/dev/null || true; }
  done
  rm -rf "$work"
}
trap bench_cleanup EXIT

mkdir -p "$home/Defaults" "$home/Library" "$work/xdg" "$work/tmp"
chmod 700 "$work/xdg" "$work/tmp"
# GNUstep names its services (pasteboard, notifications) per user in the
# temporary directory: a private one keeps another display's from answering.
export TEMP="$work/tmp" TMP="$work/tmp" TMPDIR="$work/tmp"
# Ends the GNUstep services (gdnc, gpbs) started for this run, known by its TEMP.
end_gnustep_services() {
  local pid
  for pid in $(pgrep -x gdnc; pgrep -x gpbs); do
    tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -qxF "TEMP=$TEMP" && kill "$pid" 2>/dev/null
  done
  sleep 0.3
}
cat >"$home/GNUstep.conf" <<CONF
GNUSTEP_USER_CONFIG_FILE=
GNUSTEP_USER_DEFAULTS_DIR=$home/Defaults
GNUSTEP_USER_DIR_LIBRARY=$home/Library
CONF
export HOME="$home" GNUSTEP_CONFIG_FILE="$home/GNUstep.conf" LANG=C.UTF-8
export XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$work/xdg"
export XDG_DATA_HOME="$home/.local/share" XDG_STATE_HOME="$home/.local/state" NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory

exec 3>"$work/displayfd"
Xvfb -displayfd 3 -screen 0 "${bench_screen:-1600x1200x24}" -nolisten tcp -noreset >/dev/null 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 100); do [[ -s "$work/displayfd" ]] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/displayfd")"
openbox --sm-disable >/dev/null 2>&1 &
pids=("$!" "${pids[@]}")
# mousepad and geany find each other's instances over the session bus.
if command -v dbus-daemon >/dev/null; then
  bus="$(dbus-daemon --session --fork --print-address=1 --print-pid=1)"
  export DBUS_SESSION_BUS_ADDRESS="$(head -n1 <<<"$bus")"
  pids=("$(tail -n1 <<<"$bus")" "${pids[@]}")
fi
sleep 1

make_lines() {
  python3 - "$1" "$2" <<'PY'
import sys
path, size = sys.argv[1], int(sys.argv[2])
line = "Çalışkan öğrenciler şu ağacın gölgesinde üç gün boyunca ıhlamur içti; the quick brown fox 0123456789\n".encode()
block = line * ((1 << 20) // len(line) + 1)
with open(path, "wb") as f:
    left = size
    while left > 0:
        piece = block[:left]
        f.write(piece)
        left -= len(piece)
PY
}
