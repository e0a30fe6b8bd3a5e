#!/usr/bin/env bash
# Sets up this machine, builds Brimlet and runs it on the given file (or an
# empty document). With no screen ($DISPLAY unset) it runs on a private
# virtual display with a window manager, until the editor quits or Ctrl+C
# stops it: nobody can answer a question there, so Ctrl+C ends it as a
# hang-up does (unsaved changes go to a recovery file beside the document).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
log="$root/build/release-build.log"
mkdir -p "$root/build"
echo "run: building Brimlet (build/release) …" >&2
t=$SECONDS
if ! bash "$root/scripts/build.sh" "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DBRIMLET_TESTS=OFF \
  -DBRIMLET_BENCH=OFF >"$log" 2>&1; then
  cat "$log" >&2
  echo "run: the build failed (the log is $log)" >&2
  exit 1
fi
echo "run: building Brimlet (build/release) … $((SECONDS - t)) s" >&2
bin="$root/build/release/brimlet"
if [ -n "${DISPLAY:-}" ]; then
  exec "$bin" "$@"
fi

work="$(mktemp -d /tmp/brimlet-run-XXXXXX)"
xvfb_pid="" wm_pid="" app_pid=""
cleanup() {
  for pid in "$app_pid" "$wm_pid" "$xvfb_pid"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

exec 3>"$work/displayfd"
setsid Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do
  [ -s "$work/displayfd" ] && break
  sleep 0.1
done
if [ ! -s "$work/displayfd" ]; then
  echo "run: the virtual display (Xvfb) did not start" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$work/displayfd")"
setsid openbox --sm-disable >/dev/null 2>&1 &
wm_pid=$!
echo "run: no screen (\$DISPLAY is not set), so Brimlet runs on a private virtual display ($DISPLAY) that nothing shows." >&2
echo "run: press Ctrl+C to stop it (unsaved changes are kept in a recovery file beside the document)." >&2

# The display, the window manager and the editor run in sessions of their own,
# so that the terminal's Ctrl+C reaches only this script, which hands it on to
# the editor as a hang-up.
setsid "$bin" "$@" &
app_pid=$!
trap 'kill -HUP "$app_pid" 2>/dev/null || true' INT TERM HUP
status=0
while kill -0 "$app_pid" 2>/dev/null; do
  wait "$app_pid" || status=$?
done
app_pid=""
exit "$status"
