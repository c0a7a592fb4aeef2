#!/usr/bin/env bash
# The opened panel in the real bar: the lock keeps it open after the pointer leaves, unlocking
# lets it close again, and its settings button opens the Settings window.
#   panel.test.sh <tovalo> <artifacts-dir>   (run by with-display)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
program=$1 artifacts=$2
mkdir -p "$artifacts"

import -window root "$artifacts/panel-screen.png"
desktop=$(pixel "$artifacts/panel-screen.png" 5 5)

"$program" 2>>"$artifacts/panel.stderr" &
pid=$!
bar=$(wait_window 30 --onlyvisible --name '^Tovalo$') || fail "no bar window"
# The 720 x 340 window centred on the 1920 px screen; the 680 x 300 panel centred in it.
eventually geometry_is "$bar" "720x340+600+0" || fail "bar at ${WIDTH}x${HEIGHT}+$X+$Y"
left=620
below=290  # inside the open panel's bottom edge, far below the closed bar
panel=680x300+$left+0

xdotool mousemove 960 1
eventually screen_pixel_is 960 "$below" 000000 "$artifacts/panel-open.png" || fail "the bar didn't open"
xdotool mousemove 960 150
within 10 settled "$panel" || fail "the opened panel never stopped moving"

# The tab bar: six icon tabs, ChatGPT the last, then the current tab's label.
xdotool mousemove $((left + 209)) 28 click 1
within 10 settled "$panel" || fail "the ChatGPT tab never stopped drawing"
import -window root "$artifacts/panel-chatgpt.png"
# On the ChatGPT tab the lock sits left of the settings button at the end of the top bar.
xdotool mousemove $((left + 608)) 28 click 1
within 10 settled "$panel" || fail "the panel never stopped drawing after the lock's click"
xdotool mousemove 960 700
# The panel shows no state of staying: a bounded window in which an unlocked one would close.
sleep 1.5
screen_pixel_is 960 "$below" 000000 "$artifacts/panel-pinned.png" || fail "the locked panel closed when the pointer left"

# Unlocked, it closes as soon as the pointer is gone.
xdotool mousemove 960 150
# Paces the input: the bar takes clicks once it has seen the pointer, which it shows nowhere.
sleep 0.5
xdotool mousemove $((left + 608)) 28 click 1
within 10 settled "$panel" || fail "the panel never stopped drawing after the unlock's click"
xdotool mousemove 960 700
eventually screen_pixel_is 960 "$below" "$desktop" "$artifacts/panel-unpinned.png" || fail "the unlocked panel stayed open"

# The settings button, at the right end of the top bar.
xdotool mousemove 960 1
eventually screen_pixel_is 960 "$below" 000000 || fail "the bar didn't open again"
xdotool mousemove $((left + 650)) 28 click 1
wait_window 10 --onlyvisible --name '^Tovalo Settings$' >/dev/null ||
  fail "the settings button opened no Settings window"
import -window root "$artifacts/panel-settings.png"
echo PASS
