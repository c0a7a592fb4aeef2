#!/usr/bin/env bash
# The global shortcuts of the running program: Super+Alt+Space brings the bar to the front for
# typing, and a copy started while another client holds both combinations says so for each.
#   shortcuts.test.sh <tovalo> <artifacts-dir>   (run by with-display)
set -euo pipefail
program=$1 artifacts=$2
mkdir -p "$artifacts"

fail() { echo "FAIL: $*" >&2; exit 1; }
pids=()
other_home=
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  [ -n "$other_home" ] && rm -rf "$other_home"
}
trap cleanup EXIT

# Polls a command for up to ten seconds.
eventually() {
  for _ in $(seq 100); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}
active_is_bar() { [ "$(xdotool getactivewindow getwindowname 2>/dev/null)" = Tovalo ]; }

# The first copy takes both shortcuts. The tray comes last in start-up, after the shortcuts: its
# icon file in the runtime folder tells that start-up has got there.
first_err=$artifacts/shortcuts-first.stderr
"$program" 2>"$first_err" &
pids+=($!)
eventually xdotool search --name '^Tovalo$' || fail "the bar never appeared"
eventually compgen -G "$XDG_RUNTIME_DIR/*-tray-*/tray-main.png" || fail "start-up never reached the tray"
if grep -q "as a shortcut\|can't use" "$first_err"; then cat "$first_err" >&2; fail "the first copy couldn't take its shortcuts"; fi

active_is_bar && fail "the bar was in front before the shortcut"
xdotool key super+alt+space
eventually active_is_bar || fail "Super+Alt+Space didn't bring the bar to the front"

# A second, independent copy (its own home and runtime folder, so no hand-over) finds both
# combinations held by the first one.
other_home=$(mktemp -d /tmp/tovalo-other.XXXXXX)
mkdir -p "$other_home/.config" "$other_home/run" && chmod 700 "$other_home/run"
second_err=$artifacts/shortcuts-second.stderr
HOME=$other_home XDG_CONFIG_HOME=$other_home/.config XDG_RUNTIME_DIR=$other_home/run \
  XDG_DATA_HOME=$other_home/.local/share XDG_CACHE_HOME=$other_home/.cache \
  "$program" 2>"$second_err" &
pids+=($!)
eventually grep -q "^tovalo: can't use Ctrl+Alt+G to ask ChatGPT: " "$second_err" ||
  { cat "$second_err" >&2; fail "the second copy didn't report Ctrl+Alt+G as taken"; }
grep -q "^tovalo: can't use Super+Alt+Space to open the notch: " "$second_err" ||
  { cat "$second_err" >&2; fail "the second copy didn't report Super+Alt+Space as taken"; }
kill -0 "${pids[1]}" || fail "the second copy ended over a taken shortcut"
echo PASS
