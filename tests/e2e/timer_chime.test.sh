#!/usr/bin/env bash
# The timer's chime in the real program with a sound server: WebKit announces the page's audio
# as an MPRIS player of the web process (a process the program started, which is how the
# program keeps it out of its own player list) while a countdown runs, and the player leaves
# the bus once the chime has rung, so it doesn't stay in the desktop's media controls.
#   timer_chime.test.sh <tovalo> <artifacts-dir>   (run by with-display)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
program=$1 artifacts=$2
mkdir -p "$artifacts"
make_work

pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --log-target=stderr \
  -L module-null-sink -L module-native-protocol-unix 2>"$artifacts/$e2e_name.pulseaudio" &
helpers+=("$!")
within 20 test -S "$XDG_RUNTIME_DIR/pulse/native" || fail "the sound server didn't start"

web_player() { bus ListNames | grep -o "org\.mpris\.MediaPlayer2\.[^']*Sandboxed[^']*" | head -n1; }
player_there() { [ -n "$(web_player)" ]; }
player_gone() { [ -z "$(web_player)" ]; }
player_pid() {
  local owner
  owner=$(bus GetNameOwner "$1" | sed -E "s/^\('([^']*)',\)$/\1/")
  bus GetConnectionUnixProcessID "$owner" | sed -E 's/^\(uint32 ([0-9]+),\)$/\1/'
}
started_by_program() {  # pid
  local p=$1
  for _ in $(seq 32); do
    p=$(awk '{print $4}' "/proc/$p/stat" 2>/dev/null) || return 1
    [ "$p" = "$pid" ] && return 0
    [ "$p" -gt 1 ] || return 1
  done
  return 1
}

"$program" >"$artifacts/$e2e_name.stdout" 2>"$artifacts/$e2e_name.stderr" &
pid=$!
wait_window 30 --onlyvisible --name '^Tovalo$' >/dev/null || fail "no bar window"
player_gone || fail "a web player before any sound: $(web_player)"

# The 720 x 340 window centred on the 1920 px screen, its panel's Timer tab, the one-minute
# length and Start.
open_timer() {
  xdotool mousemove 960 1
  eventually screen_pixel_is 960 290 000000 || fail "the bar didn't open"
  xdotool mousemove 960 150 mousemove 721 28 click 1
}
open_timer
# The Timer tab is drawn once its default length, five minutes, shows chosen (near white).
five_chosen() { screen_pixel_is 1060 163 F2F2F2; }
five_left() { ! five_chosen; }
eventually five_chosen || fail "no Timer tab"
xdotool mousemove 1060 123 click 1
eventually five_left || fail "the one-minute length wasn't taken"
xdotool mousemove 733 265 click 1

# The countdown's audio output is open from the start, so the player is there while it runs.
within 30 player_there || fail "no player of the web process while the timer runs"
import -window root "$artifacts/$e2e_name-started.png"
name=$(web_player)
owner=$(player_pid "$name")
started_by_program "$owner" || fail "the player's process $owner is not one the program started"
xdotool mousemove 960 700

# A minute, the chime, then the output closes about 1.6 s after the tones.
within 120 player_gone || fail "the web process's player stayed after the chime: $name"
import -window root "$artifacts/$e2e_name-rung.png"
kill -TERM "$pid"
end_program
echo PASS
