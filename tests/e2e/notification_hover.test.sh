#!/usr/bin/env bash
# A notification sent with notify-send shows as a card in the bar; the pointer resting on the
# card keeps it there, solid and readable, past its display time; once the pointer leaves, the
# card goes.
#   notification_hover.test.sh <tovalo> <artifacts-dir>   (run by with-display)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
program=$1 artifacts=$2
mkdir -p "$artifacts"
make_work
shot=$work/screen.png

# A coloured desktop, so the black card tells from what is behind it (and a faded one doesn't).
xsetroot -solid '#4060a0'
xdotool mousemove 20 900
# The desktop's notification server, whose popups show at its own corner.
dunst -config /dev/null >/dev/null 2>&1 &
helpers+=("$!")
within 20 bash -c "gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
  --method org.freedesktop.DBus.NameHasOwner org.freedesktop.Notifications | grep -q true" ||
  fail "the notification server never came up"

"$program" >"$artifacts/$e2e_name.stdout" 2>"$artifacts/$e2e_name.stderr" &
pid=$!
window=$(wait_window 20 --onlyvisible --name '^Tovalo$' | head -n1) || fail "no bar window"
eval "$(xdotool getwindowgeometry --shell "$window")"  # X, Y, WIDTH, HEIGHT
cx=$((X + WIDTH / 2))
# The card is 420 x 78 px; the idle bar only a few pixels high. Right of the text and halfway
# down, the card is plain black.
card_solid() { screen_pixel_is $((cx + 180)) $((Y + 40)) 000000 "$shot"; }
card_gone() { ! card_solid; }

# The notification monitor is up once the bar shows a first notification; the first one may be
# sent before it listens, so the test sends until one shows. Each has a text of its own: the
# server would fold a repeat into the earlier notification, an update of the card on show.
sent=0
send() { sent=$((sent + 1)); notify-send -a Builder "Build $sent finished" "All 12 tests passed"; }
shown=
for _ in $(seq 20); do
  send
  if within 3 card_solid; then shown=1; break; fi
done
[ -n "$shown" ] || fail "no notification card after notify-send"
# Every card the retries queued goes by unattended (no card for five seconds on end); then one is
# shown afresh.
within 60 bash -c "$(declare -f pixel screen_pixel_is card_solid); artifacts=$artifacts e2e_name=$e2e_name cx=$cx Y=$Y shot=$shot
  for _ in 1 2 3 4 5 6 7 8 9 10; do card_solid && exit 1; sleep 0.5; done" ||
  fail "the unattended cards never left"
send
within 20 card_solid || fail "no notification card for the last notify-send"

# The pointer rests on the card for longer than its display time (4.5 s by default). The card
# shows no state of being held, so this is a bounded window of 7 s, and the card is solid at its
# end. (Not at every look: on a busy machine the pointer may reach it as it begins to fade.)
xdotool mousemove $((cx + 150)) $((Y + 40))
sleep 7
card_solid || { cp "$shot" "$artifacts/$e2e_name-hovered.png"; fail "the card under the pointer faded or left"; }
cp "$shot" "$artifacts/$e2e_name-hovered.png"

# Away from the bar, the card goes on and leaves with what time it had left.
xdotool mousemove 20 900
within 15 card_gone || fail "the card stayed after the pointer left"
echo PASS
