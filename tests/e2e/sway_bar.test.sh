#!/usr/bin/env bash
# The bar as a layer surface of a wlroots compositor (headless sway): drawn at the top centre of
# the output; a click beside its outline reaches the window below; resting the pointer on the
# top edge opens it; it takes the keyboard for typing after the shortcut and gives it back;
# reserveSpace keeps a tiled window below its strip until the program ends; with
# hideInFullscreen off it stays over a full-screen window (the overlay layer).
#   sway_bar.test.sh <tovalo> <artifacts-dir>   (run by with-sway, as its user)
# session: sway
set -euo pipefail
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sway-lib.sh"
program=$1 artifacts=$2
mkdir -p "$artifacts"
log=$artifacts/sway-bar.stderr
: >"$log"

start_target
focus_seen() { sed -n 's/^\(Focus[A-Za-z]*\) event.*/\1/p' "$target_events" | tail -n1; }
target_focused() { [ "$(focus_seen)" = FocusIn ]; }
target_unfocused() { [ "$(focus_seen)" = FocusOut ]; }
start_pointer
start_keyboard
pointer move 960 700

config=$XDG_CONFIG_HOME/app.tovalo.bridge
mkdir -p "$config"
echo '{"display":{"reserveSpace":true,"hideInFullscreen":false}}' >"$config/settings.json"
start_program "$program" "$log"
within 60 notch_drawn || { grim "$artifacts/sway-bar-notch.png"; fail "no notch drawn at the top centre"; }
grim "$artifacts/sway-bar-notch.png"
within 30 target_at "0 32 1920 1048" || fail "the tiled window isn't below the 32 px strip: $(toplevel_rect sway-target)"

# Beside the outline, inside the bar's surface, the click is the target's.
pointer move 700 100
pointer click
within 10 grep -q "root:(700,100)" "$target_events" || fail "the click beside the bar didn't reach the window below"

# Resting on the top edge opens the bar: its panel reaches far below the strip.
pointer move 960 1
within 20 pixel_is 960 200 000000 || fail "the bar didn't open under the pointer"
grim "$artifacts/sway-bar-open.png"
pointer move 960 700
within 20 pixel_is 960 200 "$desktop" || fail "the bar didn't close when the pointer left"

# The shortcut (a second start with --chatgpt) opens it for typing: the keyboard leaves the
# target; Escape, typed into the bar, gives it back.
target_focused || fail "the target never had the keyboard"
"$program" --chatgpt 2>>"$log"
within 20 target_unfocused || fail "the bar didn't take the keyboard after the shortcut"
within 20 pixel_is 960 200 000000 || fail "the shortcut didn't open the bar"
wtype -k Escape
within 20 target_focused || fail "Escape didn't give the keyboard back"

# Full screen: the overlay layer keeps the notch drawn.
target_fullscreen enable
within 20 target_at "0 0 1920 1080" || fail "the target never went full screen"
within 20 pixel_is 960 2 000000 || fail "the notch hid under a full-screen window with hideInFullscreen off"
target_fullscreen disable

stop_program
within 20 target_at "0 0 1920 1080" || fail "the strip outlived the program: $(toplevel_rect sway-target)"
echo PASS
