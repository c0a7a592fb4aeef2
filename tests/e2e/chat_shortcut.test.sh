#!/usr/bin/env bash
# The ChatGPT shortcut in the running program: Ctrl+Alt+G opens the bar into its panel (on the
# ChatGPT tab, which the screenshot shows) and brings it to the front for typing; Escape gives
# the keyboard back and the bar closes again.
#   chat_shortcut.test.sh <tovalo> <artifacts-dir>   (run by with-display)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
program=$1 artifacts=$2
mkdir -p "$artifacts"

active_is_bar() { [ "$(xdotool getactivewindow getwindowname 2>/dev/null)" = Tovalo ]; }
shot=$artifacts/chat-shortcut-screen.png
# The opened panel is 680 logical pixels wide, centred at the top of the primary monitor.
panel_open() {
  import -window root "$shot"
  local width mid
  width=$(xdpyinfo | awk '/dimensions:/ { split($2, d, "x"); print d[1]; exit }')
  mid=$((width / 2))
  [ "$(pixel "$shot" $((mid - 335)) 150)" = 000000 ] && [ "$(pixel "$shot" $((mid + 335)) 150)" = 000000 ] &&
    [ "$(pixel "$shot" $((mid - 350)) 150)" != 000000 ] && [ "$(pixel "$shot" $((mid + 350)) 150)" != 000000 ]
}

"$program" 2>"$artifacts/chat-shortcut.stderr" &
pid=$!
eventually xdotool search --name '^Tovalo$' || fail "the bar never appeared"
eventually compgen -G "$XDG_RUNTIME_DIR/*-tray-*/tray-main.png" || fail "start-up never reached the tray"
panel_open && fail "the panel was open before the shortcut"

xdotool key ctrl+alt+g
eventually active_is_bar || fail "Ctrl+Alt+G didn't bring the bar to the front"
eventually panel_open || fail "Ctrl+Alt+G didn't open the panel"
cp "$shot" "$artifacts/chat-shortcut-open.png"
xdotool key Escape
closed() { ! panel_open; }
eventually closed || fail "Escape didn't close the panel"
echo PASS
