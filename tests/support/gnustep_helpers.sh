# shellcheck shell=bash
# Ending the helpers GNUstep starts for a program (gdnc, gpbs), sourced by the
# scripts that start the program with a private temporary directory:
#   source .../tests/support/gnustep_helpers.sh
#   end_gnustep_helpers "$TEMP"
# The helpers run detached, so they are no children of the script; they are
# its own by that temporary directory in their environment. One still
# starting may start its daemon after a look (gdnc --auto starts gdnc
# --daemon), so the look is repeated until one a moment after the last finds
# none; after a second the ones left are killed outright.
end_gnustep_helpers() {
  local temp="$1" pid round found
  for round in $(seq 40); do
    found=0
    for pid in $(pgrep -x gdnc; pgrep -x gpbs); do
      if tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -qxF "TEMP=$temp"; then
        found=1
        if ((round > 20)); then kill -9 "$pid" 2>/dev/null || true; else kill "$pid" 2>/dev/null || true; fi
      fi
    done
    ((found == 0 && round > 1)) && break
    sleep 0.05
  done
  return 0
}
