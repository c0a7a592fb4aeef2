#!/usr/bin/env bash
# In a wlroots compositor (headless sway, with XWayland) the program starts as the session gives
# it (WAYLAND_DISPLAY and DISPLAY set), shows its bar window, and ends cleanly: no display error.
#   sway_start.test.sh <tovalo> <artifacts-dir>   (run by with-sway, as its user)
# session: sway
set -euo pipefail
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sway-lib.sh"
program=$1 artifacts=$2
mkdir -p "$artifacts"
[ -n "${WAYLAND_DISPLAY:-}" ] && [ -n "${DISPLAY:-}" ] || fail "not a Wayland session with XWayland"

"$program" 2>"$artifacts/sway-start.stderr" &
pid=$!
bar_shown() { [ -n "$(toplevel_rect Tovalo)" ]; }
within 60 bar_shown || fail "the bar window never appeared: $(cat "$artifacts/sway-start.stderr")"
grim "$artifacts/sway-start.png"
! grep -q "display" "$artifacts/sway-start.stderr" || fail "display error: $(cat "$artifacts/sway-start.stderr")"
kill -TERM "$pid"
code=0
wait "$pid" || code=$?
pid=
[ "$code" -eq 0 ] || fail "the program exited with $code on SIGTERM"
echo PASS
