#!/usr/bin/env bash
# Sets up this machine, builds Brimlet and runs it on the given file (or an
# empty document). With no screen ($DISPLAY unset) it runs on a private
# virtual display with a window manager, until the editor quits.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DBRIMLET_TESTS=OFF -DBRIMLET_BENCH=OFF >/dev/null
bin="$root/build/release/brimlet"
if [ -n "${DISPLAY:-}" ]; then
  exec "$bin" "$@"
fi
exec xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp" \
  bash -c 'openbox >/dev/null 2>&1 & sleep 0.5; "$0" "$@"' "$bin" "$@"
