#!/usr/bin/env bash
# The recovery journal against kill -9 at random moments. The real binary is
# typed into through its own X server (xdotool, a key every 60 ms, a paste
# through xclip every 25 actions and a Replace All through the find bar every
# 60), killed with SIGKILL 1 to 5 s after its start, and started again on the
# same file: it must ask, and Recover must give (saved with Ctrl+S) a text
# equal to one the document had at most 1 s before the kill. Prints each run
# and the distribution of the characters lost (typed before the kill but not
# recovered) with the worst case.
# $1: the brimlet binary; $2: the number of kills (60 unless given).
set -euo pipefail
runs="${2:-60}"
# The moments are random; BRIMLET_KILL_SEED repeats a run's.
seed="${BRIMLET_KILL_SEED:-$$}"
RANDOM=$seed
echo "seed $seed"

# shellcheck source=tests/e2e/e2e_lib.sh
source "$(dirname "$0")/../tests/e2e/e2e_lib.sh" journal-kill "$1"

now() { echo "${EPOCHREALTIME/./}"; }  # microseconds, without a fork

letters=(a b c d e f g h i j k l m n o p q r s t u v w x y z " " " " " " ç ğ ş)
lost_all=()
failures=0

# The find bar's replace row: its field and its Replace All button, from the content's top.
replace_row=70
replace_all() {  # $1: pattern, $2: replacement, through the find bar
  xdotool key ctrl+alt+f
  sleep 0.3
  xdotool key ctrl+a
  xdotool type --delay 0 -- "$1"
  xdotool mousemove $((X + 300)) $((content_top + replace_row)) click 1
  sleep 0.2
  xdotool key ctrl+a
  xdotool type --delay 0 -- "$2"
  xdotool mousemove $((X + WIDTH - 53)) $((content_top + replace_row))
  sleep 0.2
  xdotool click 1
  sleep 0.3
  xdotool key Escape
  sleep 0.1
  xdotool key ctrl+End
}

for run in $(seq 1 "$runs"); do
  printf '' >"$work/doc.txt"
  start_app "$work/doc.txt" >/dev/null
  window_geometry
  delay_ms=$((1000 + RANDOM % 4000))
  start=$(now)
  kill_at=$((start + delay_ms * 1000))
  model=""
  states=("")
  times=("$start")
  action=0
  while (($(now) < kill_at)); do
    action=$((action + 1))
    if ((action % 60 == 30)) && [[ "$model" == *q* ]]; then
      replace_all q "#"
      model="${model//q/#}"
    elif ((action % 25 == 0)); then
      paste="yapıştır $run.$action "
      printf '%s' "$paste" | xclip -selection clipboard -i
      xdotool key ctrl+v
      # The paste is read from xclip while the window goes on: the next key waits for it.
      sleep 0.4
      model+="$paste"
    else
      c="${letters[RANDOM % ${#letters[@]}]}"
      xdotool type --delay 0 -- "$c"
      model+="$c"
    fi
    states+=("$model")
    times+=("$(now)")
    sleep 0.06
  done
  kill -9 "$app_pid"
  killed=$(now)
  wait "$app_pid" 2>/dev/null || true
  app_pid=""

  # The new process asks; Recover, then Ctrl+S writes what it recovered.
  "$brimlet" "$work/doc.txt" >"$work/app.log" 2>&1 &
  app_pid=$!
  recovered=""
  alert=""
  for _ in $(seq 150); do
    alert="$(xdotool search --onlyvisible --name '^ $' 2>/dev/null | head -n1 || true)"
    [[ -n "$alert" ]] && break
    sleep 0.1
  done
  if [[ -n "$alert" ]]; then
    xdotool windowactivate --sync "$alert" >/dev/null 2>&1 || true
    sleep 0.3
    xdotool key Return
    wid=""
    for _ in $(seq 100); do
      wid="$(xdotool search --onlyvisible --name '^• doc.txt — Brimlet$' 2>/dev/null | head -n1 || true)"
      [[ -n "$wid" ]] && break
      sleep 0.1
    done
    if [[ -n "$wid" ]]; then
      xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || true
      xdotool key ctrl+s
      for _ in $(seq 100); do
        [[ "$(xdotool getwindowname "$wid")" == "doc.txt — Brimlet" ]] && break
        sleep 0.1
      done
      recovered="$(cat "$work/doc.txt"; printf x)"
      recovered="${recovered%x}"
    else
      echo "run $run: no recovered document came up"
      import -window root "$work/screen-$run.png" 2>/dev/null || true
    fi
  else
    import -window root "$work/screen-$run.png" 2>/dev/null || true
  fi
  stop_app

  # The oldest state allowed: the last one reached at least 1 s before the kill.
  oldest=0
  for i in "${!times[@]}"; do
    ((times[i] <= killed - 1000000)) && oldest=$i
  done
  match=-1
  for ((i = ${#states[@]} - 1; i >= oldest; i--)); do
    if [[ "${states[i]}" == "$recovered" ]]; then
      match=$i
      break
    fi
  done
  final="${states[${#states[@]} - 1]}"
  if ((match < 0)); then
    failures=$((failures + 1))
    echo "run $run: kill after ${delay_ms} ms, ${action} actions: FAIL: recovered ${#recovered} characters, typed ${#final}"
    # What a failure leaves, for a look afterwards: the texts, the journals, the logs.
    keep="${BRIMLET_KILL_KEEP:-$work}/failed-$run"
    mkdir -p "$keep"
    printf '%s' "$recovered" >"$keep/recovered"
    printf '%s' "$final" >"$keep/typed"
    cp -a "$XDG_STATE_HOME/brimlet" "$keep/journals" 2>/dev/null || true
    cp "$work/app.log" "$work/screen-$run.png" "$keep/" 2>/dev/null || true
    echo "  kept in $keep"
    continue
  fi
  lost=$((${#final} - ${#states[match]}))
  ((lost < 0)) && lost=0
  lost_all+=("$lost")
  age_ms=$(((killed - times[match]) / 1000))
  echo "run $run: kill after ${delay_ms} ms, ${action} actions, ${#final} characters: lost $lost (state of ${age_ms} ms before the kill)"
done

sorted=($(printf '%s\n' "${lost_all[@]}" | sort -n))
n=${#sorted[@]}
if ((n > 0)); then
  echo "kills: $runs, recovered within 1 s: $n, failed: $failures"
  echo "characters lost: min ${sorted[0]}, median ${sorted[n / 2]}, 90th percentile ${sorted[n * 9 / 10]}, worst ${sorted[n - 1]}"
  printf '%s\n' "${sorted[@]}" | uniq -c | awk '{printf "  %3d kills lost %d characters\n", $1, $2}'
fi
((failures == 0)) || exit 1
