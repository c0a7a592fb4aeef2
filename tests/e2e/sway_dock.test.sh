#!/usr/bin/env bash
# The bar as a layer surface of headless sway, docked to the left edge (dock.json): drawn there
# and not in the notch, and on the top layer, under a full-screen window (hideInFullscreen on).
#   sway_dock.test.sh <tovalo> <artifacts-dir>   (run by with-sway, as its user)
# session: sway
set -euo pipefail
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sway-lib.sh"
program=$1 artifacts=$2
mkdir -p "$artifacts"
log=$artifacts/sway-dock.stderr
: >"$log"

start_target
config=$XDG_CONFIG_HOME/app.tovalo.bridge
mkdir -p "$config"
echo '{"monitor":null,"edge":"left","along":0.5}' >"$config/dock.json"
start_program "$program" "$log"
docked_drawn() { pixel_is_not 2 540 "$desktop" && pixel_is 960 2 "$desktop"; }
within 60 docked_drawn || { grim "$artifacts/sway-dock.png"; fail "the docked bar isn't on the left edge"; }
grim "$artifacts/sway-dock.png"
target_fullscreen enable
within 20 pixel_is 2 540 "$desktop" || fail "the docked bar stayed over a full-screen window"
target_fullscreen disable
within 20 pixel_is_not 2 540 "$desktop" || fail "the docked bar didn't come back when full screen ended"
stop_program
echo PASS
