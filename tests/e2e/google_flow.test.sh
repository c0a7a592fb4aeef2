#!/usr/bin/env bash
# The Google sign-in through the real program, unmodified, against the canned fake of Google's
# endpoints: a fake default browser (a desktop entry and mimeapps.list in this test's own XDG
# folders) follows the consent page's redirect back to the program's loopback listener. Connect
# in Settings, Accounts ends connected, and the calendars the fake serves, page after page, reach
# the bar: the reminder's "Calendar" card, then the soonest event up next in the open panel. Disconnect
# revokes the token at the fake and empties the calendar. Screenshots in the artifacts folder.
# needs: loopback build
#   google_flow.test.sh <tovalo> <artifacts-dir> <loopback-build-dir> <fake_accounts>
#   (run by with-display, in a private network)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
program=$1 artifacts=$2 fake=$4
port=$google_port
mkdir -p "$artifacts"

make_work
fake_log=$artifacts/google_flow.fake
"$fake" "$port" >"$fake_log" 2>&1 &
helpers+=($!)
within 10 grep -q "fake accounts on" "$fake_log" || fail "the fake never started"

# The fake default browser: it fetches the address it is given (the program's one-time loopback
# address, kept in "started"), keeps the cookie, and follows the redirect to the consent page
# (kept in "opened") and on, sending the cookie back, as a browser would.
browser=$HOME/fake-browser
cat >"$browser" <<SCRIPT
#!/bin/sh
echo "\$1" >>"$work/started"
(
  jar=\$(mktemp)
  location=\$(curl -s --noproxy '*' --max-time 20 -c "\$jar" -o /dev/null -w '%{redirect_url}' "\$1")
  echo "\$location" >>"$work/opened"
  curl -sSL --noproxy '*' --max-time 20 -b "\$jar" "\$location" >>"$work/page" 2>&1
  rm -f "\$jar"
) &
SCRIPT
use_as_browser "$browser"

"$program" >"$artifacts/google_flow.stdout" 2>"$artifacts/google_flow.stderr" &
pid=$!
bar=$(wait_window 20 --onlyvisible --name '^Tovalo$') || fail "no bar window"

# Screenshots of the bar window's part of the screen.
shot=$work/bar.png
shoot_bar() { import -window root -crop "${bar_w}x${bar_h}+$bar_x+$bar_y" +repage "$shot"; }
# How many pixels of the last one are exactly of one colour.
colour_count() {
  convert-im6.q16 "$shot" -alpha off -fill black +opaque "$1" -fill white -opaque "$1" \
    -format '%[fx:round(mean*w*h)]' info:
}
# A card grows the closed bar downwards; the point is right of the card's text.
card_shown() { shoot_bar; [ "$(pixel "$shot" $((bar_w / 2 + 150)) 60)" = 000000 ]; }
panel_open() { shoot_bar; [ "$(pixel "$shot" $((bar_w / 2)) 290)" = 000000 ]; }
# Opens the panel on its Home tab, the tab bar's first.
open_home() {
  xdotool mousemove $((bar_x + bar_w / 2)) $((bar_y + 1))
  within 10 panel_open || fail "the bar didn't open"
  xdotool mousemove $((bar_x + 54)) $((bar_y + 28)) click 1
}

"$program" || fail "the second start failed"
window=$(wait_window 20 --onlyvisible --name '^Tovalo Settings$') || fail "no Settings window"
client_origin "$window"
within 20 settings_drawn || fail "the Settings page never drew its header"
within 20 settled "720x540+$X+$Y" || fail "the Settings page never stopped drawing"
geometry_is "$bar"  # placed by now
bar_x=$X bar_y=$Y bar_w=$WIDTH bar_h=$HEIGHT
client_origin "$window"
shoot() { import -window root -crop "720x540+$X+$Y" +repage "$artifacts/google_flow-$1.png"; }
xdotool windowactivate --sync "$window" 2>/dev/null || true
xdotool mousemove $((X + 400)) $((Y + 30)) click 1
# Paces the keys: each moves the focus, which the page shows in its own time; nothing tells
# when it has.
key() { xdotool key --delay 80 "$@"; sleep 0.3; }

# ---- Connect ----

# Over to Accounts, into its panel, then its first control: Connect.
within 30 accounts_tab_by_keys "$X" "$Y" || { shoot failed; fail "the keys never reached the Accounts tab"; }
key Tab Tab
shoot before
key space

within 20 grep -q "Google Calendar is connected" "$work/page" ||
  { shoot failed; fail "the callback page never said connected: $(cat "$work/page" 2>/dev/null)"; }
cp "$work/page" "$artifacts/google_flow.page"
started=$(head -n1 "$work/started")
[[ $started == "http://127.0.0.1:"*"/sign-in/"* && $started != *state=* ]] ||
  fail "the browser was given more than the one-time address: $started"
url=$(head -n1 "$work/opened")
[[ $url == "http://127.0.0.1:$port/o/oauth2/v2/auth?client_id=fake-client&redirect_uri=http%3A%2F%2F127.0.0.1%3A"*"%2F&response_type=code&scope=openid+email+https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fcalendar.readonly&code_challenge="*"&code_challenge_method=S256&state="*"&access_type=offline&prompt=consent" ]] ||
  fail "the consent URL is not as expected: $url"
within 10 grep -q "token authorization_code" "$fake_log" || fail "no code exchange at the fake"
# No state tells that no card is coming: a bounded window to watch the bar. A card is a fault
# only if no events had been fetched when it was seen: on a quick machine the calendar and its
# reminder may come within the window.
sleep 1
if card_shown && ! grep -q "^calendar /calendar/v3/calendars/" "$fake_log"; then
  fail "a card on the bar before any calendar"
fi
shoot connected

# ---- the calendar the fake serves, in the bar ----

# The sign-in fetches the events of the two calendars shown, never of the one left unselected.
# The fake hands out short pages: the team calendar is on the list's second page, and its
# stand-up on the second page of its events.
within 10 grep -q "^calendar list page=2$" "$fake_log" || fail "the calendar list's second page was never asked for"
for id in you team; do
  within 10 grep -q "calendar /calendar/v3/calendars/$id%40example.com/events" "$fake_log" ||
    fail "the events of $id@example.com were never fetched: $(cat "$fake_log")"
done
within 10 grep -q "calendar /calendar/v3/calendars/team%40example.com/events page=2" "$fake_log" ||
  fail "the team calendar's second page of events was never asked for"
! grep -q "hidden%40example.com" "$fake_log" || fail "the unselected calendar's events were fetched"

team='#e0218a' primary='#4285f4'  # the fake's calendar colours

# The stand-up, four minutes ahead, is within the reminder time: its "Calendar" card comes once
# the fetched events are in (they wake the reminders), on the closed bar.
within 30 card_shown || { cp "$shot" "$artifacts/google_flow-no-card.png"; fail "no Calendar card on the bar"; }
within 10 settled "${bar_w}x${bar_h}+$bar_x+$bar_y" || fail "the bar's card never stopped moving"
shoot_bar
cp "$shot" "$artifacts/google_flow-reminder.png"

# The open panel's Home tab shows the soonest event, the team's stand-up, marked in its
# calendar's colour; neither the primary calendar's all-day offsite, first in the list, nor its
# later event is the one up next. (With the reminder just in, the panel opens on its
# Notifications tab.)
open_home
up_next() { shoot_bar; [ "$(colour_count "$team")" -ge 40 ]; }
within 10 up_next ||
  { cp "$shot" "$artifacts/google_flow-calendar.png"; fail "the panel shows no event of the team calendar"; }
cp "$shot" "$artifacts/google_flow-calendar.png"
[ "$(colour_count "$primary")" = 0 ] || fail "the panel shows the primary calendar's later event as next"
[ "$(colour_count '#00ff00')" = 0 ] || fail "the panel shows the unselected calendar's event"
xdotool mousemove 20 900
closed() { ! panel_open; }
within 10 closed || fail "the bar didn't close"

# ---- Disconnect ----

# The row's button is now Disconnect (a new element, so the focus went with the old one): click
# it where the Accounts tab puts it.
xdotool mousemove $((X + 608)) $((Y + 181)) click 1
within 10 grep -q "revoke token=fake-refresh" "$fake_log" || { shoot failed; fail "no revoke reached the fake"; }
within 10 settled "720x540+$X+$Y" || fail "the Settings page never stopped drawing after the disconnect"
shoot disconnected

# Signed out, the calendar is empty: the panel shows no event.
open_home
within 10 settled "${bar_w}x${bar_h}+$bar_x+$bar_y" || fail "the signed-out panel never stopped drawing"
shoot_bar
cp "$shot" "$artifacts/google_flow-signed-out.png"
[ "$(colour_count "$team")" = 0 ] || fail "the panel still shows the team's event after the disconnect"

! grep -q "fake-refresh\|fake-access\|fake-code" "$artifacts/google_flow.stderr" ||
  fail "a token reached the program's standard error"
echo PASS
