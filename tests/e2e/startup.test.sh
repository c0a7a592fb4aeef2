#!/usr/bin/env bash
# The program on a real display: the bar window shows the nubo page on a transparent window, a
# second start exits 0 and opens the Settings window of the running copy, also without a display,
# and a hand-over too long to send is refused once.
#   startup.test.sh <tovalo> <artifacts-dir>   (run by with-display)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
program=$1 artifacts=$2
mkdir -p "$artifacts"
shot=$artifacts/startup-bar.png

import -window root "$shot"
desktop=$(pixel "$shot" 5 5)

"$program" &
pid=$!
window=$(wait_window 20 --onlyvisible --name '^Tovalo$' | head -n1) || fail "no bar window"
eval "$(xdotool getwindowgeometry --shell "$window")"  # X, Y, WIDTH, HEIGHT

# The page paints a black bar at the top centre of its 720x340 window and nothing else.
painted() { import -window root "$shot" && [ "$(pixel "$shot" $((X + WIDTH / 2)) $((Y + 4)))" = 000000 ]; }
within 60 painted || fail "the page never painted its bar (no black at the top centre within 60 s)"
[ "$(pixel "$shot" $((X + 40)) $((Y + HEIGHT - 40)))" = "$desktop" ] || fail "the window is not transparent"

# A second start with option-like arguments hands over, exits 0 and makes no window of its own.
"$program" --help /etc/passwd || fail "the second start exited with $?"
wait_window 20 --name '^Tovalo Settings$' >/dev/null || fail "the Settings window did not open"
kill -0 "$pid" || fail "the running copy ended"

# The guard comes before the display: a second start that can't open one still hands over.
env -u DISPLAY "$program" 2>"$artifacts/startup-no-display.stderr" ||
  fail "a second start without a display exited with $? ($(cat "$artifacts/startup-no-display.stderr"))"
# Arguments too long to hand over: one line saying so, at once rather than after fifty tries,
# and a status that says the message was not taken.
status=0
"$program" "$(head -c 70000 /dev/zero | tr '\0' a)" 2>"$artifacts/startup-long.stderr" || status=$?
[ "$status" = 1 ] || fail "a second start with a long argument exited with $status, not 1"
[ "$(wc -l <"$artifacts/startup-long.stderr")" = 1 ] ||
  fail "a refused hand-over wrote: $(cat "$artifacts/startup-long.stderr")"
grep -q "hand-over message too large" "$artifacts/startup-long.stderr" ||
  fail "a hand-over too large to send was tried: $(cat "$artifacts/startup-long.stderr")"
kill -0 "$pid" || fail "the running copy ended"
within 20 settled 1920x1080+0+0 || fail "the screen never stopped changing after the hand-overs"
import -window root "$artifacts/startup-settings.png"
echo PASS
