#!/usr/bin/env bash
# The bar as a layer surface of a wlroots compositor (headless sway): drawn at the top centre of
# the output; a click beside its outline reaches the window below; resting the pointer on the
# top edge opens it; it takes the keyboard for typing after the shortcut and gives it back;
# reserveSpace keeps a tiled window below its strip until the program ends; with
# hideInFullscreen off it stays over a full-screen window (the overlay layer), docked to the left
# edge it sits there and hides under one (the top layer).
#   sway_bar.test.sh <tovalo> <artifacts-dir>   (run by with-sway, as its user)
# session: sway
set -euo pipefail
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sway-lib.sh"
program=$1 artifacts=$2
mkdir -p "$artifacts"
make_work
: >"$artifacts/sway-bar.stderr"

# The window below the bar: an X client (through XWayland) that logs what it gets, tiled by sway
# over the whole output.
events=$work/target-events
xev -name sway-target >"$events" &
helpers+=($!)
target_at() { [ "$(toplevel_rect sway-target)" = "$1" ]; }
within 30 target_at "0 0 1920 1080" || fail "the target window never filled the output: $(toplevel_rect sway-target)"
desktop=$(screen_pixel 960 540)
target_focused() { [ "$(sed -n 's/^\(Focus[A-Za-z]*\) event.*/\1/p' "$events" | tail -n1)" = FocusIn ]; }
target_unfocused() { [ "$(sed -n 's/^\(Focus[A-Za-z]*\) event.*/\1/p' "$events" | tail -n1)" = FocusOut ]; }
start_pointer
pointer move 960 700

pixel_is() { [ "$(screen_pixel "$1" "$2")" = "$3" ]; }
pixel_is_not() { [ "$(screen_pixel "$1" "$2")" != "$3" ]; }
config=$XDG_CONFIG_HOME/app.tovalo.bridge
mkdir -p "$config"
start() {
  "$program" 2>>"$artifacts/sway-bar.stderr" &
  pid=$!
}
stop() {
  kill -TERM "$pid"
  local code=0
  wait "$pid" || code=$?
  pid=
  [ "$code" -eq 0 ] || fail "the program exited with $code on SIGTERM"
}

# ---- 1: the notch, reserving its strip, over full-screen windows ----
echo '{"display":{"reserveSpace":true,"hideInFullscreen":false}}' >"$config/settings.json"
start
# The idle notch is a thin black strip centred on the top edge; the rest of its surface lets the
# target show through.
notch_drawn() { pixel_is 960 2 000000 && pixel_is_not 700 2 000000 && pixel_is 960 200 "$desktop"; }
within 60 notch_drawn || { grim "$artifacts/sway-bar-notch.png"; fail "no notch drawn at the top centre"; }
grim "$artifacts/sway-bar-notch.png"
within 30 target_at "0 32 1920 1048" || fail "the tiled window isn't below the 32 px strip: $(toplevel_rect sway-target)"

# Beside the outline, inside the bar's surface, the click is the target's.
pointer move 700 100
pointer click
within 10 grep -q "root:(700,100)" "$events" || fail "the click beside the bar didn't reach the window below"

# Resting on the top edge opens the bar: its panel reaches far below the strip.
pointer move 960 1
within 20 pixel_is 960 200 000000 || fail "the bar didn't open under the pointer"
grim "$artifacts/sway-bar-open.png"
pointer move 960 700
within 20 pixel_is 960 200 "$desktop" || fail "the bar didn't close when the pointer left"

# The shortcut (a second start with --chatgpt) opens it for typing: the keyboard leaves the
# target; Escape gives it back.
target_focused || fail "the target never had the keyboard"
"$program" --chatgpt 2>>"$artifacts/sway-bar.stderr"
within 20 target_unfocused || fail "the bar didn't take the keyboard after the shortcut"
within 20 pixel_is 960 200 000000 || fail "the shortcut didn't open the bar"
wtype -k Escape
within 20 target_focused || fail "Escape didn't give the keyboard back"

# Full screen: the overlay layer keeps the notch drawn.
swaymsg '[title="^sway-target$"] fullscreen enable' >/dev/null
within 20 target_at "0 0 1920 1080" || fail "the target never went full screen"
within 20 pixel_is 960 2 000000 || fail "the notch hid under a full-screen window with hideInFullscreen off"
swaymsg '[title="^sway-target$"] fullscreen disable' >/dev/null

stop
within 20 target_at "0 0 1920 1080" || fail "the strip outlived the program: $(toplevel_rect sway-target)"

# ---- 2: docked to the left edge, under full-screen windows ----
echo '{}' >"$config/settings.json"
echo '{"monitor":null,"edge":"left","along":0.5}' >"$config/dock.json"
start
docked_drawn() { pixel_is_not 2 540 "$desktop" && pixel_is 960 2 "$desktop"; }
within 60 docked_drawn || { grim "$artifacts/sway-bar-docked.png"; fail "the docked bar isn't on the left edge"; }
grim "$artifacts/sway-bar-docked.png"
swaymsg '[title="^sway-target$"] fullscreen enable' >/dev/null
within 20 pixel_is 2 540 "$desktop" || fail "the docked bar stayed over a full-screen window"
stop
echo PASS
