# shellcheck shell=bash
# A real input method server for the end-to-end scripts, sourced after
# e2e_lib.sh:
#   source "$(dirname "$0")/ibus_lib.sh"
# ibus (with ibus-m17n's Vietnamese telex engine) serves XIM on the script's
# own display, on a private session bus, with its own settings, cache and
# runtime folders under $work, under a private en_US.UTF-8 locale (Xlib opens
# an input method only under a locale it knows, and C.UTF-8 is not one).
# Sourcing it checks the tools, builds the locale, starts the bus and sets a
# clean-up step that ends the editor, ibus and the bus. Afterwards:
# $locale_env (the editor's locale assignments), start_ibus, end_ibus,
# choose_telex, save_until.

for tool in ibus-daemon ibus dbus-daemon localedef xprop xdotool; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
done
[[ -f /usr/share/m17n/vi-telex.mim ]] || fail "m17n's vi-telex input method is missing (m17n-db)"

mkdir -p "$work/locale"
localedef -i en_US -f UTF-8 "$work/locale/en_US.UTF-8" >/dev/null 2>&1 ||
  [[ -d "$work/locale/en_US.UTF-8" ]] || fail "localedef could not build en_US.UTF-8"
export LOCPATH="$work/locale"
# shellcheck disable=SC2034
locale_env=(LC_ALL=en_US.UTF-8)

mkdir -p "$work/ibus/config" "$work/ibus/cache" "$work/ibus/run"
chmod 0700 "$work/ibus/run"
export XDG_CONFIG_HOME="$work/ibus/config" XDG_CACHE_HOME="$work/ibus/cache" XDG_RUNTIME_DIR="$work/ibus/run"
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1

bus_pid="" ibus_pid=""
# The processes of our ibus: the daemon and what it started, some of which
# (ibus-x11, ibus-portal) leave it for init; they are known by our private
# runtime directory in their environment.
ibus_processes() {
  local pid
  for pid in $(pgrep '^ibus' 2>/dev/null || true); do
    if tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -qxF "XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR"; then
      echo "$pid"
    fi
  done
}
# Ends ibus with the given signal, the XIM server ibus-x11 first.
end_ibus() {
  local signal="$1" pid
  for pid in $(pgrep -x ibus-x11 2>/dev/null || true); do
    [[ " $(ibus_processes | tr '\n' ' ') " == *" $pid "* ]] && kill "-$signal" "$pid" 2>/dev/null
  done
  for pid in $(ibus_processes); do kill "-$signal" "$pid" 2>/dev/null || true; done
  for _ in $(seq 50); do
    [[ -z "$(ibus_processes)" ]] && break
    sleep 0.1
  done
  for pid in $(ibus_processes); do kill -9 "$pid" 2>/dev/null || true; done
  [[ -n "$ibus_pid" ]] && wait "$ibus_pid" 2>/dev/null || true
  ibus_pid=""
}
# The editor goes first: input_method_server_restart_test.sh is where the
# server goes away under it, not here.
end_ibus_and_bus() {
  stop_app
  end_ibus TERM
  end_process "$bus_pid"
}
on_cleanup end_ibus_and_bus

dbus-daemon --session --fork --print-address=1 --print-pid=1 >"$work/bus" || fail "no session bus"
DBUS_SESSION_BUS_ADDRESS="$(sed -n 1p "$work/bus")"
bus_pid="$(sed -n 2p "$work/bus")"
export DBUS_SESSION_BUS_ADDRESS
[[ -n "$bus_pid" ]] || fail "no session bus"

# ibus serves XIM through its child ibus-x11, which registers in the root
# window's XIM_SERVERS (a list that can outlive a dead server, so the child
# is looked for too).
serving_xim() {
  local pid
  for pid in $(pgrep -x ibus-x11 2>/dev/null || true); do
    if [[ " $(ibus_processes | tr '\n' ' ') " == *" $pid "* ]]; then
      xprop -root XIM_SERVERS 2>/dev/null | grep -q '@server=ibus'
      return
    fi
  done
  return 1
}

# Starts ibus in the foreground (this script's child, no -d) and waits until
# it answers on the bus and serves XIM.
start_ibus() {
  env "${locale_env[@]}" ibus-daemon --xim --panel=disable --emoji-extension=disable --cache=none \
    >>"$work/ibus.log" 2>&1 &
  ibus_pid=$!
  for _ in $(seq 100); do
    kill -0 "$ibus_pid" 2>/dev/null || fail "ibus-daemon ended: $(cat "$work/ibus.log")"
    if ibus list-engine >/dev/null 2>&1 && serving_xim; then
      sleep 1 # ibus-x11 opens its XIM a moment after it starts
      return 0
    fi
    sleep 0.1
  done
  fail "ibus did not start serving XIM"
}

# Chooses the telex engine for the focused context, a few times: the
# editor's new context may reach ibus a moment after it is ready (the
# command's status says nothing useful).
choose_telex() {
  for _ in $(seq 30); do
    ibus engine m17n:vi:telex >/dev/null 2>&1 || true
    [[ "$(ibus engine 2>/dev/null)" == "m17n:vi:telex" ]] && return 0
    sleep 0.2
  done
  fail "the telex engine cannot be chosen"
}

# Saves (Ctrl+S, which reaches the editor through ibus too) until
# $work/doc.txt holds the bytes of one of the given files, 30 seconds at
# most: ibus answers slowly on a busy machine. Leaves the matching file's
# name in $saved.
save_until() {
  local want round
  saved=""
  for round in $(seq 15); do
    [[ $((round % 3)) -eq 1 ]] && xdotool key ctrl+s
    for want in "$@"; do
      if cmp -s "$work/doc.txt" "$want"; then
        saved="$want"
        return 0
      fi
    done
    kill -0 "$app_pid" 2>/dev/null || fail "brimlet ended: $(tail -5 "$work/app.log")"
    sleep 2
  done
  fail "the file holds $(od -An -c "$work/doc.txt" | tr -s ' \n' ' '), expected the bytes of $*"
}
