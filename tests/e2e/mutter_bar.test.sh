#!/usr/bin/env bash
# In GNOME's compositor (headless mutter, which offers no layer shell) the program starts as the
# session gives it (WAYLAND_DISPLAY and DISPLAY set) and serves the bar through XWayland: the
# notch sits at the top edge as a dock window kept above the others.
#   mutter_bar.test.sh <tovalo> <artifacts-dir>   (run by with-mutter)
# session: mutter
set -euo pipefail
source "$(dirname "$0")/lib.sh"
program=$1 artifacts=$2
mkdir -p "$artifacts"
[ -n "${WAYLAND_DISPLAY:-}" ] && [ -n "${DISPLAY:-}" ] || fail "not a Wayland session with XWayland"

"$program" 2>"$artifacts/mutter-bar.stderr" &
pid=$!
bar=$(wait_window 60 --onlyvisible --name '^Tovalo$') || fail "no bar window on XWayland"
expected="720x340+600+0"
eventually geometry_is "$bar" "$expected" || fail "bar at ${WIDTH}x${HEIGHT}+$X+$Y, not $expected"
xprop -id "$bar" _NET_WM_WINDOW_TYPE | grep -q _NET_WM_WINDOW_TYPE_DOCK || fail "the bar is no dock window"
! grep -q "not an X11 display" "$artifacts/mutter-bar.stderr" || fail "display error: $(cat "$artifacts/mutter-bar.stderr")"
kill -TERM "$pid"
code=0
wait "$pid" || code=$?
pid=
[ "$code" -eq 0 ] || fail "the program exited with $code on SIGTERM"
echo PASS
