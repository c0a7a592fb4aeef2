#!/usr/bin/env bash
# The timer's chime in the real program with a sound server: the program itself plays it, as a
# stream of the tovalo process, and the web process opens no audio output of its own, which
# WebKit would announce as an MPRIS player on the session bus (in the desktop's media controls)
# while it is open. No MPRIS name appears from the countdown's start until after the chime.
# Without a sound server a snoozed countdown still ends in the alarm, with one line on stderr.
#   timer_chime.test.sh <tovalo> <artifacts-dir>   (run by with-display)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
program=$1 artifacts=$2
mkdir -p "$artifacts"
make_work

pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --log-target=stderr \
  -L module-null-sink -L module-native-protocol-unix 2>"$artifacts/$e2e_name.pulseaudio" &
sound_server=$!
helpers+=("$sound_server")
within 20 test -S "$XDG_RUNTIME_DIR/pulse/native" || fail "the sound server didn't start"

# Every name that gains or loses an owner on the session bus, from before the program starts.
dbus-monitor --session "type='signal',interface='org.freedesktop.DBus',member='NameOwnerChanged'" \
  >"$work/names" 2>/dev/null &
helpers+=("$!")
# Each call of ours is a new connection, whose name the monitor shows once it listens.
monitor_listens() { bus GetId >/dev/null && [ -s "$work/names" ]; }
within 20 monitor_listens || fail "the bus monitor didn't start"
mpris_names() { grep -o '"org\.mpris\.MediaPlayer2\.[^"]*"' "$work/names" | sort -u || true; }

# The names and processes of the sound server's streams, as often as they can be listed (a chime
# lasts 1.36 s).
watch_streams() {
  while :; do
    pactl list sink-inputs 2>/dev/null | grep -E 'media\.name|application\.process\.id' \
      >>"$work/streams" || true
    sleep 0.1
  done
}
watch_streams &
helpers+=("$!")
chime_seen() { grep -q 'media.name = "Timer chime"' "$work/streams"; }
chime_over() { ! pactl list sink-inputs 2>/dev/null | grep -q 'media.name = "Timer chime"'; }

"$program" >"$artifacts/$e2e_name.stdout" 2>"$artifacts/$e2e_name.stderr" &
pid=$!
owner_pid=$pid
wait_window 30 --onlyvisible --name '^Tovalo$' >/dev/null || fail "no bar window"

# The 720 x 340 window centred on the 1920 px screen, its panel's Timer tab, the one-minute
# length and Start.
# The touch of the top edge is repeated while the bar stays closed: on a loaded machine (load
# 23 on 8 cores) one touch was once missed, and what is tested here is the chime.
bar_opened() { xdotool mousemove 960 2 mousemove 960 1 && screen_pixel_is 960 290 000000; }
open_timer() {
  eventually bar_opened || fail "the bar didn't open"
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

xdotool mousemove 960 700
import -window root "$artifacts/$e2e_name-started.png"

# A minute, then the chime: a stream of the program's own process, and no other stream.
within 120 chime_seen || fail "no chime from the sound server's streams: $(cat "$work/streams" 2>/dev/null)"
within 10 chime_over || fail "the chime didn't end"
# The alarm card, its Done button near white.
alarm_shown() { screen_pixel_is 1100 40 F2F2F2; }
eventually alarm_shown || fail "no alarm card"
import -window root "$artifacts/$e2e_name-rung.png"
! grep -q "chime" "$artifacts/$e2e_name.stderr" || fail "the chime failed: $(cat "$artifacts/$e2e_name.stderr")"

# Without a sound server the snoozed countdown still ends in the alarm, and one line says why.
kill -TERM "$sound_server"
wait "$sound_server" 2>/dev/null || true
xdotool mousemove 1039 40 click 1
alarm_gone() { ! alarm_shown; }
eventually alarm_gone || fail "+1 min didn't snooze"
xdotool mousemove 960 700
within 120 alarm_shown || fail "no alarm after the snooze without a sound server"
chime_failed() { grep -q "^tovalo: can't play the timer's chime: no sound server" "$artifacts/$e2e_name.stderr"; }
within 10 chime_failed || fail "no line for the missing sound: $(cat "$artifacts/$e2e_name.stderr")"
import -window root "$artifacts/$e2e_name-silent.png"
[ ! -e "$XDG_RUNTIME_DIR/pulse/native" ] || fail "a sound server was started for the chime"
kill -TERM "$pid"
end_program
[ "$(grep -c "chime" "$artifacts/$e2e_name.stderr")" = 1 ] || fail "more than one line: $(cat "$artifacts/$e2e_name.stderr")"
cp "$work/streams" "$artifacts/$e2e_name.streams"
cp "$work/names" "$artifacts/$e2e_name.names"
streams=$(grep -o 'application\.process\.id = "[0-9]*"\|media\.name = "[^"]*"' "$work/streams" | sort -u)
[ "$streams" = "application.process.id = \"$owner_pid\"
media.name = \"Timer chime\"" ] || fail "streams other than the chime of the tovalo process ($owner_pid): $streams"

# From before the countdown until the program ended, no media player of any process.
[ -z "$(mpris_names)" ] || fail "MPRIS names appeared on the bus: $(mpris_names)"
echo PASS
