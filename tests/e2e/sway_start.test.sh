#!/usr/bin/env bash
# In a wlroots compositor (headless sway, with XWayland) the program starts as the session gives
# it (WAYLAND_DISPLAY and DISPLAY set), draws its bar (a layer surface, in no toplevel list), and
# ends cleanly: no display error.
#   sway_start.test.sh <tovalo> <artifacts-dir>   (run by with-sway, as its user)
# session: sway
set -euo pipefail
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sway-lib.sh"
program=$1 artifacts=$2
mkdir -p "$artifacts"
[ -n "${WAYLAND_DISPLAY:-}" ] && [ -n "${DISPLAY:-}" ] || fail "not a Wayland session with XWayland"

desktop=$(screen_pixel 960 540)
: >"$artifacts/sway-start.stderr"
start_program "$program" "$artifacts/sway-start.stderr"
within 60 notch_drawn || fail "the bar was never drawn: $(cat "$artifacts/sway-start.stderr")"
grim "$artifacts/sway-start.png"
[ -z "$(toplevel_rect Tovalo)" ] || fail "the bar is a toplevel window, not a layer surface"
! grep -q "display" "$artifacts/sway-start.stderr" || fail "display error: $(cat "$artifacts/sway-start.stderr")"
stop_program
echo PASS
