#!/usr/bin/env bash
# A quick click on a card lands on the card: with a window of another program below the bar, the
# pointer comes from far away and clicks "Deny" in the same moment, with no pause for the bar to
# notice it; the request gets the deny answer and the window below gets no click. Outside the
# card's outline the click still reaches the window below.
#   quick_click.test.sh <tovalo> <artifacts-dir>   (run by with-display)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
program=$1 artifacts=$2
mkdir -p "$artifacts"
make_work
shot=$work/screen.png

"$program" >"$artifacts/quick_click.stdout" 2>"$artifacts/quick_click.stderr" &
pid=$!
token_file=$XDG_CONFIG_HOME/app.tovalo.bridge/claude-hook-token
within 60 test -s "$token_file" || fail "no token file at $token_file"
token=$(cat "$token_file")
bar=$(wait_window 30 --onlyvisible --name '^Tovalo$') || fail "no bar window"
eventually geometry_is "$bar" "720x340+600+0" || fail "bar at ${WIDTH}x${HEIGHT}+$X+$Y"
shoot() { import -window root -crop "${WIDTH}x${HEIGHT}+$X+$Y" +repage "$shot"; }

# Another program's window right under the bar, logging the clicks it gets.
events=$artifacts/quick_click-below.txt
xev -name below -geometry 720x340+600+0 -event button >"$events" &
helpers+=($!)
below=$(wait_window 30 --onlyvisible --name '^below$') || fail "the window below never appeared"
xdotool windowmove "$below" 600 0
presses() { grep -c ButtonPress "$events" || true; }

post() {  # command
  curl -sS --max-time 120 -o "$work/reply.body" \
    -H 'Host: 127.0.0.1:47823' -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
    --data-binary '{"session_id":"s1","cwd":"/home/dev/shop","hook_event_name":"PermissionRequest",
      "tool_name":"Bash","tool_input":{"command":"'"$1"'"},"permission_suggestions":[]}' \
    http://127.0.0.1:47823/claude/permission &
  curl_pid=$!
  helpers+=("$curl_pid")
}
curl_done() { ! kill -0 "$curl_pid" 2>/dev/null; }
card_gone() { shoot; [ -z "$(areas '#2c2c2e')" ]; }

# Without suggestions the card has no "Always allow": "Deny" is its one dark pill (#2c2c2e),
# "Approve" the light one. Sets deny_x and deny_y to its middle once two screenshots agree.
find_deny() {
  shoot
  local pills before
  mapfile -t pills < <(areas '#2c2c2e')
  [ ${#pills[@]} = 1 ] || return 1
  before=${pills[0]}
  shoot
  mapfile -t pills < <(areas '#2c2c2e')
  [ ${#pills[@]} = 1 ] && [ "${pills[0]}" = "$before" ] || return 1
  local x y w h
  read -r x y w h <<<"$before"
  deny_x=$((x + w / 2)) deny_y=$((y + h / 2))
}

denied='"behavior":"deny"'
for try in 1 2 3; do
  # Far from the bar, where the watcher waits for desktop events rather than ticking.
  xdotool mousemove 100 900
  post "rm -rf build-$try"
  within 60 find_deny || { cp "$shot" "$artifacts/quick_click-$try.png"; fail "try $try: no card"; }
  # The case under test is a bar gone quiet after the card came, which it shows nowhere: a pause
  # that sets the scene, not a wait for a state (find_deny saw the card settled).
  sleep 1.5
  before=$(presses)
  xdotool mousemove "$deny_x" "$deny_y" click 1
  within 10 curl_done || fail "try $try: the quick click on Deny didn't answer the request"
  wait "$curl_pid" || fail "try $try: curl failed with $?"
  grep -q "$denied" "$work/reply.body" || fail "try $try: the answer was $(cat "$work/reply.body")"
  [ "$(presses)" = "$before" ] || fail "try $try: the window below got the click meant for the card"
  xdotool mousemove 100 900
  within 20 card_gone || fail "try $try: the card stayed after the answer"
done

# Outside the card's outline, inside the bar's transparent window, a quick click is the window
# below's.
before=$(presses)
more_presses() { [ "$(presses)" -gt "$before" ]; }
xdotool mousemove 660 300 click 1
within 10 more_presses || fail "a click on the bar's empty part never reached the window below"
echo PASS
