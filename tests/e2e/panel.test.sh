#!/usr/bin/env bash
# The opened panel in the real bar: the lock keeps it open after the pointer leaves, unlocking
# lets it close again, and its settings button opens the Settings window.
#   panel.test.sh <tovalo> <artifacts-dir>   (run by with-display)
set -euo pipefail
program=$1 artifacts=$2
mkdir -p "$artifacts"

fail() { echo "FAIL: $*" >&2; exit 1; }
pid=
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true; }
trap cleanup EXIT

eventually() {
  for _ in $(seq 100); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}
pixel() { convert-im6.q16 "$1" -format "%[hex:p{$2,$3}]" info: | cut -c1-6; }
screen_pixel_is() {  # x y colour [copy-to]
  import -window root "$artifacts/panel-screen.png"
  [ -n "${4:-}" ] && cp "$artifacts/panel-screen.png" "$4"
  [ "$(pixel "$artifacts/panel-screen.png" "$1" "$2")" = "$3" ]
}
find_window() {  # name [tries]
  local found
  for _ in $(seq "${2:-300}"); do
    found=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1) || true
    [ -n "$found" ] && { echo "$found"; return 0; }
    sleep 0.1
  done
  return 1
}
geometry_is() {
  eval "$(xdotool getwindowgeometry --shell "$1")"
  [ "${WIDTH}x${HEIGHT}+${X}+${Y}" = "$2" ]
}

import -window root "$artifacts/panel-screen.png"
desktop=$(pixel "$artifacts/panel-screen.png" 5 5)

"$program" 2>>"$artifacts/panel.stderr" &
pid=$!
bar=$(find_window '^Tovalo$') || fail "no bar window"
# The 720 x 340 window centred on the 1920 px screen; the 680 x 300 panel centred in it.
eventually geometry_is "$bar" "720x340+600+0" || fail "bar at ${WIDTH}x${HEIGHT}+$X+$Y"
left=620
below=290  # inside the open panel's bottom edge, far below the closed bar

xdotool mousemove 960 1
eventually screen_pixel_is 960 "$below" 000000 "$artifacts/panel-open.png" || fail "the bar didn't open"
xdotool mousemove 960 150
sleep 1

# The tab bar starts with Home open: its label, then five icon tabs; ChatGPT is the last.
xdotool mousemove $((left + 264)) 28 click 1
sleep 1
import -window root "$artifacts/panel-chatgpt.png"
# On the ChatGPT tab the lock sits left of the settings button at the end of the top bar.
xdotool mousemove $((left + 608)) 28 click 1
sleep 0.5
xdotool mousemove 960 700
sleep 1.5
screen_pixel_is 960 "$below" 000000 "$artifacts/panel-pinned.png" || fail "the locked panel closed when the pointer left"

# Unlocked, it closes as soon as the pointer is gone.
xdotool mousemove 960 150
sleep 0.5
xdotool mousemove $((left + 608)) 28 click 1
sleep 0.5
xdotool mousemove 960 700
eventually screen_pixel_is 960 "$below" "$desktop" "$artifacts/panel-unpinned.png" || fail "the unlocked panel stayed open"

# The settings button, at the right end of the top bar.
xdotool mousemove 960 1
eventually screen_pixel_is 960 "$below" 000000 || fail "the bar didn't open again"
xdotool mousemove $((left + 650)) 28 click 1
settings=$(find_window '^Tovalo Settings$' 100) || fail "the settings button opened no Settings window"
import -window root "$artifacts/panel-settings.png"
echo PASS
