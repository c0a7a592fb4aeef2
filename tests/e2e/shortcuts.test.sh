#!/usr/bin/env bash
# The global shortcuts of the running program: Super+Alt+Space brings the bar to the front for
# typing; signed out of ChatGPT, Ctrl+Alt+G is left to the window in front; and a copy started
# while another client holds Super+Alt+Space says so, and doesn't reach for Ctrl+Alt+G.
#   shortcuts.test.sh <tovalo> <artifacts-dir>   (run by with-display)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
program=$1 artifacts=$2
mkdir -p "$artifacts"

active_is_bar() { [ "$(xdotool getactivewindow getwindowname 2>/dev/null)" = Tovalo ]; }

# The first copy takes its shortcuts. The tray comes last in start-up, after the shortcuts: its
# icon file in the runtime folder tells that start-up has got there.
first_err=$artifacts/shortcuts-first.stderr
"$program" 2>"$first_err" &
pid=$!
eventually xdotool search --name '^Tovalo$' || fail "the bar never appeared"
eventually compgen -G "$XDG_RUNTIME_DIR/*-tray-*/tray-main.png" || fail "start-up never reached the tray"
if grep -q "as a shortcut\|can't use" "$first_err"; then cat "$first_err" >&2; fail "the first copy couldn't take its shortcuts"; fi

# Signed out, Ctrl+Alt+G is not grabbed: it reaches the window in front, a key probe (xev).
keys=$artifacts/shortcuts-probe.log
xev -name keyprobe -event keyboard -event focus >"$keys" 2>&1 &
helpers+=($!)
probe=$(wait_window 10 --onlyvisible --name '^keyprobe$') || fail "no key probe window"
xdotool windowactivate --sync "$probe" 2>/dev/null || true
eventually grep -q "FocusIn" "$keys" || fail "the key probe never got the focus"
xdotool key ctrl+alt+g
eventually grep -q "keysym 0x67, g)" "$keys" || { cat "$keys" >&2; fail "Ctrl+Alt+G was taken while signed out"; }

active_is_bar && fail "the bar was in front before the shortcut"
xdotool key super+alt+space
eventually active_is_bar || fail "Super+Alt+Space didn't bring the bar to the front"

# A second, independent copy (its own home and runtime folder, so no hand-over) finds
# Super+Alt+Space held by the first one; signed out, it leaves Ctrl+Alt+G alone.
make_work
other_home=$work
mkdir -p "$other_home/.config" "$other_home/run" && chmod 700 "$other_home/run"
second_err=$artifacts/shortcuts-second.stderr
HOME=$other_home XDG_CONFIG_HOME=$other_home/.config XDG_RUNTIME_DIR=$other_home/run \
  XDG_DATA_HOME=$other_home/.local/share XDG_CACHE_HOME=$other_home/.cache \
  "$program" 2>"$second_err" &
second=$!
helpers+=($second)
eventually grep -q "^tovalo: can't use Super+Alt+Space to open the notch: " "$second_err" ||
  { cat "$second_err" >&2; fail "the second copy didn't report Super+Alt+Space as taken"; }
! grep -q "Ctrl+Alt+G" "$second_err" || { cat "$second_err" >&2; fail "a signed-out copy reached for Ctrl+Alt+G"; }
kill -0 "$second" || fail "the second copy ended over a taken shortcut"
echo PASS
