#!/usr/bin/env bash
# ChatGPT through the real program, unmodified, against the canned fake of OpenAI's sign-in and
# API hosts. A fake default browser (a desktop entry and mimeapps.list in this test's own XDG
# folders) follows the authorize page's redirect back to the program's loopback listener.
# Sign in from Settings, Accounts: the first sign-in registers the agent client, and its user
# leaves the plan's usage off, so the Chat tab offers no input and nothing goes to the API host.
# "Allow plan usage" signs in again asking for consent, with the preferred callback port held by
# another process: the callback comes back on another port, and the account shows its e-mail
# with the plan in use. Then questions in the bar's Chat tab, opened with the ChatGPT shortcut:
# an answer streams in piece by piece, in order, and ends; one that takes 65 s streams to its
# end; Stop ends a held answer at once and
# the program drops its stream; 403, 429 and 503 show their mapped texts; the screen capture goes
# with a question as the stored full-size JPEG. Texts on the pages are read through the X primary
# selection (a triple click or a drag selects them). Screenshots in the artifacts folder.
# needs: loopback build
#   chatgpt_flow.test.sh <tovalo> <artifacts-dir> <loopback-build-dir> <fake_accounts>
#   (run by with-display, in a private network)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
program=$1 artifacts=$2 fake=$4
mkdir -p "$artifacts"

make_work
fake_log=$artifacts/chatgpt_flow.fake
"$fake" "$google_port" "$openai_auth_port" "$openai_api_port" >"$fake_log" 2>&1 &
helpers+=($!)
within 10 grep -q "fake accounts on" "$fake_log" || fail "the fake never started"

# The fake default browser: it fetches the page and follows redirects, as a browser would.
browser=$HOME/fake-browser
# It is given the program's one-time loopback address (kept in "started"), keeps its cookie and
# follows its redirect to the authorize page (kept in "opened"), sending the cookie back.
cat >"$browser" <<SCRIPT
#!/bin/sh
echo "\$1" >>"$work/started"
jar=\$(mktemp)
location=\$(curl -s --noproxy '*' --max-time 20 -c "\$jar" -o /dev/null -w '%{redirect_url}' "\$1")
echo "\$location" >>"$work/opened"
curl -sSL --noproxy '*' --max-time 20 -b "\$jar" "\$location" >"$work/page.\$\$" 2>&1
rm -f "\$jar"
mv "$work/page.\$\$" "$work/page"
SCRIPT
use_as_browser "$browser"

# The text a triple click at a point of the screen selects (the X primary selection).
text_at() {  # x y
  xdotool mousemove "$1" "$2" click --repeat 3 --delay 60 1
  # Paces the read after the clicks; a read too early gives the last selection, and the
  # callers poll until the text is the one they wait for.
  sleep 0.3
  xclip -o -selection primary 2>/dev/null
}
# Waits for the sign-in page the fake browser fetched last to say connected; prints the URL it
# opened.
signed_in() {  # attempt
  within 20 sh -c "[ \$(wc -l <'$work/opened') -ge $1 ] && grep -q 'ChatGPT is connected' '$work/page'" ||
    { shoot failed; fail "the callback page never said connected: $(cat "$work/page" 2>/dev/null)"; }
  sed -n "$1p" "$work/opened"
}
# The centre of the pixels of one colour in a part of an image, relative to the image.
colour_box() {  # image x y w h colour
  local box
  box=$(convert-im6.q16 "$1" -crop "$4x$5+$2+$3" +repage -alpha off -fuzz 8% -fill black +opaque "$6" \
    -fill white -opaque "$6" -trim -format '%w %h %X %Y' info: 2>/dev/null) || return 1
  read -r w h ox oy <<<"$box"
  [ "$w" -gt 4 ] || return 1
  echo $(($2 + ${ox#+} + w / 2)) $(($3 + ${oy#+} + h / 2))
}
active_is_bar() { [ "$(xdotool getactivewindow getwindowname 2>/dev/null)" = Tovalo ]; }
# The opened panel is 680 logical pixels wide, centred at the top of the primary monitor.
panel_open() {
  import -window root -crop 700x400+610+0 +repage "$work/panel.png"
  [ "$(pixel "$work/panel.png" 15 150)" = 000000 ] && [ "$(pixel "$work/panel.png" 685 150)" = 000000 ] &&
    [ "$(pixel "$work/panel.png" 0 150)" != 000000 ]
}
panel_closed() { ! panel_open; }
shoot_panel() { import -window root -crop 700x400+610+0 +repage "$artifacts/chatgpt_flow-$1.png"; }
# The redirect URI's port in an authorize URL.
callback_port() { grep -oP 'redirect_uri=http%3A%2F%2F127\.0\.0\.1%3A\K[0-9]+(?=%2Fauth%2Fcallback&)' <<<"$1"; }

"$program" >"$artifacts/chatgpt_flow.stdout" 2>"$artifacts/chatgpt_flow.stderr" &
pid=$!
bar=$(wait_window 20 --onlyvisible --name '^Tovalo$') || fail "no bar window"

"$program" || fail "the second start failed"
window=$(wait_window 20 --onlyvisible --name '^Tovalo Settings$') || fail "no Settings window"
client_origin "$window"
within 20 settings_drawn || fail "the Settings page never drew its header"
within 20 settled "720x540+$X+$Y" || fail "the Settings page never stopped drawing"
client_origin "$window"
sx=$X sy=$Y
shoot() { import -window root -crop "720x540+$sx+$sy" +repage "$artifacts/chatgpt_flow-$1.png"; }
xdotool windowactivate --sync "$window" 2>/dev/null || true
xdotool mousemove $((sx + 400)) $((sy + 30)) click 1
# Paces the keys: each moves the focus, which the page shows in its own time; nothing tells
# when it has.
key() { xdotool key --delay 80 "$@"; sleep 0.3; }

# ---- the first sign-in: the agent client registered, the plan's usage left off ----

# Over to Accounts, into its panel, then down its controls: Google's Connect, its switch and
# slider, its client's two fields and console link, then ChatGPT's "Sign in with ChatGPT".
within 30 accounts_tab_by_keys "$sx" "$sy" || { shoot failed; fail "the keys never reached the Accounts tab"; }
key Tab Tab Tab Tab Tab Tab Tab Tab
shoot before
key space
url=$(signed_in 1)
[[ $url == "http://127.0.0.1:$openai_auth_port/api/accounts/authorize?client_id=dynamic_agent_client&response_type=code&redirect_uri=http%3A%2F%2F127.0.0.1%3A1455%2Fauth%2Fcallback&scope=openid+profile+email+offline_access+resource.invoke+chatgpt.tokens.use.direct&resource=http%3A%2F%2F127.0.0.1%3A$openai_api_port%2Fv1&state="*"&nonce="*"&code_challenge_method=S256&code_challenge="*"&ext_agent_host_id="*"&agent_name_hint=Tovalo" ]] ||
  fail "the first authorize URL is not as expected: $url"
text_within 20 "Signed in, but Tovalo isn't allowed to use your ChatGPT plan*" text_at $((sx + 200)) $((sy + 502)) ||
  { shoot no-plan; fail "the ChatGPT row doesn't say the plan's usage is off: $seen"; }
shoot no-plan

# ---- the Chat tab without the plan's usage ----

# The ChatGPT shortcut opens the bar on its Chat tab; it offers the way to turn the plan's usage
# on, and no input: nothing typed reaches OpenAI, not even the model list.
xdotool key ctrl+alt+g
within 10 active_is_bar || fail "Ctrl+Alt+G didn't bring the bar to the front"
within 10 panel_open || fail "Ctrl+Alt+G didn't open the panel"
shoot_panel chat-no-plan
xdotool type --delay 30 "hello"
xdotool key Return
# Nothing the program shows tells that it sent nothing: a bounded window to watch the fake's log.
sleep 1
! grep -q "^openai \(question\|models\)" "$fake_log" || fail "a request reached the API host without the plan's usage"
xdotool key Escape
within 10 panel_closed || fail "Escape didn't close the panel"

# ---- "Allow plan usage": consent asked again, the preferred port held elsewhere ----

python3 -c '
import socket, sys, time
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)  # past the connections of the last sign-in
for _ in range(100):
    try:
        s.bind(("127.0.0.1", 1455)); break
    except OSError:
        time.sleep(0.1)
s.listen()
print("held", flush=True)
time.sleep(600)' >"$work/holder" &
helpers+=($!)
within 10 grep -q held "$work/holder" || fail "nothing could hold port 1455"

xdotool windowactivate --sync "$window" 2>/dev/null || true
import -window root -crop "720x540+$sx+$sy" +repage "$work/settings.png"
read -r lx ly < <(colour_box "$work/settings.png" 50 490 500 40 '#d97757') ||
  { shoot failed; fail "no \"Allow plan usage\" link in the ChatGPT row"; }
xdotool mousemove $((sx + lx)) $((sy + ly)) click 1
url=$(signed_in 2)
port=$(callback_port "$url") || fail "no callback port in $url"
[ "$port" != 1455 ] || fail "the callback went to the held port 1455"
[[ $url == *"?client_id=fake-agent-client&"*"&ext_agent_host_id="*"&login_hint=you%40example.com&prompt=consent" ]] ||
  fail "the reconsent authorize URL is not as expected: $url"
[[ $url != *agent_name_hint* ]] || fail "a later sign-in hinted the agent's name again: $url"
within 10 grep -q "openai authorize client_id=fake-agent-client prompt=consent" "$fake_log" ||
  fail "the fake logged no reconsent within $state_wait s: $(cat "$fake_log")"
text_within 20 "Signed in as you@example.com. Questions in the notch's ChatGPT tab use your plan's included usage." \
  text_at $((sx + 200)) $((sy + 502)) ||
  { shoot plan; fail "the ChatGPT row doesn't show the account with its plan: $seen"; }
shoot plan

# ---- questions in the Chat tab ----

# The chat's parts in the open panel, found once: the input row (the lowest solid area of its
# colour), with the screen button at its left end and Stop (or Send) and Clear at its right.
chat_parts() {
  shot=$work/panel.png X=$panel_x Y=0
  import -window root -crop "${panel_w}x400+$panel_x+0" +repage "$shot"
  read -r input_x input_y input_w input_h < <(areas '#1c1c1e' | sort -k2 -n | tail -n1)
  [ "$input_w" -gt 400 ]
}
# The answer's last line in the log, below the question: a crop of the screen.
answer_line() {
  import -window root -crop "$((input_w - 20))x30+$((input_x - 20))+$((line_y))" +repage "$work/line.png"
}
ink_mask() { convert-im6.q16 "$work/line.png" -alpha off -fuzz 5% -fill black +opaque '#f2f2f2' -fill white -opaque '#f2f2f2' "$@"; }
# The caret: the one solid block of the text's colour (glyph strokes are thinner).
caret_shown() { answer_line; [ "$(ink_mask -morphology Erode rectangle:5x11 -format '%[fx:round(mean*w*h)]' info:)" -gt 0 ]; }
# Where the answer's text (or its caret) ends, in pixels from the line's left.
answer_end() { answer_line; ink_mask -trim -format '%[fx:page.x+w]' info: 2>/dev/null; }
# The text of one line of the log, selected by dragging across it.
line_text() {  # y
  local x
  # The drag is paced as a hand moves it (the page sees no state of it to wait for): the
  # pointer rests before the press, and one jump makes no selection.
  xdotool mousemove $((input_x - 1)) "$1"
  sleep 0.4
  xdotool mousedown 1
  for x in 100 200 300 400 500 $((input_w - 20)); do sleep 0.15; xdotool mousemove $((input_x + x)) "$1"; done
  sleep 0.3
  xdotool mouseup 1
  sleep 0.3
  xclip -o -selection primary 2>/dev/null
}
answer_text() { line_text $((line_y + 21)); }
# The error's line in the log (its own colour), in error_y.
error_shown() {
  local y
  import -window root -crop "${input_w}x$((input_y - 50))+$input_x+50" +repage "$work/log.png"
  read -r _ y < <(colour_box "$work/log.png" 0 0 "$input_w" $((input_y - 50)) '#ff453a') || return 1
  error_y=$((50 + y))
}
# No caret over a whole blink of it (0.9 s).
answer_ended() { for _ in 1 2 3 4 5 6; do caret_shown && return 1; sleep 0.2; done; }
# Typed text in the input (its placeholder has another colour).
typed() {
  import -window root -crop "$((input_w - 120))x$((input_h - 10))+$((input_x + 50))+$((input_y + 5))" +repage "$work/input.png"
  [ "$(convert-im6.q16 "$work/input.png" -alpha off -fuzz 5% -fill black +opaque '#f2f2f2' -fill white \
    -opaque '#f2f2f2' -format '%[fx:round(mean*w*h)]' info:)" -gt 20 ]
}
ask() {  # question
  local _
  for _ in 1 2 3; do
    # Into the input: a click in the log takes the focus from it, and a slow opening of the bar
    # may never have given it.
    press $((input_x + 150)) $((input_y + input_h / 2))
    xdotool key ctrl+a BackSpace
    xdotool type --delay 20 "$1"
    if within 2 typed; then
      xdotool key Return
      return 0
    fi
  done
  shoot_panel failed
  fail "nothing could be typed into the chat's input"
}
# A click on the bar: the pointer first, since the bar lets clicks through to the window below
# until it has seen the pointer over it. The pauses pace the input: the bar shows no state of
# having seen the pointer, and what a click does is checked by each caller.
press() {  # x y
  xdotool mousemove "$1" "$2"
  sleep 0.4
  xdotool click 1
  sleep 0.3
}
clear_chat() { press $((input_x + input_w - 20)) $((input_y + input_h / 2)); }

panel_x=610 panel_w=700
xdotool key ctrl+alt+g
within 10 active_is_bar || fail "Ctrl+Alt+G didn't bring the bar to the front"
within 10 panel_open || fail "Ctrl+Alt+G didn't open the panel"
within 10 chat_parts || { shoot_panel failed; fail "no chat input in the Chat tab"; }
within 10 settled "${panel_w}x400+$panel_x+0" || fail "the panel's opening never settled"
chat_parts
# The question's line, then the answer's (the first lines of the log).
line_y=75
shoot_panel chat-empty

# A question typed into the bar streams its answer in, piece by piece, and ends.
ask "slowly one two three four five"
ends=() last=0 until_end=$((SECONDS + state_wait))
while [ "$SECONDS" -lt "$until_end" ]; do
  end=$(answer_end)
  if [ "$end" -gt $((last + 20)) ]; then ends+=("$end") last=$end; fi
  # Ended: no caret over a blink and no growth meanwhile. The caret also rests between pieces,
  # and a busy machine's looks are slow, so a caret-free look alone can come mid-answer.
  if [ "${#ends[@]}" -gt 0 ] && answer_ended 2>/dev/null && [ "$(answer_end)" -le $((last + 20)) ]; then
    break
  fi
  sleep 0.1
done
shoot_panel answered
# Two sizes seen before the end show it grew; more depend on how fast a loaded machine samples.
[ "${#ends[@]}" -ge 2 ] || fail "the answer didn't grow piece by piece: ${ends[*]}"
within 10 answer_ended || fail "the answer never ended (its caret stays)"
answer=$(answer_text)
[ "$answer" = "You asked: slowly one two three four five. This answer comes from the fake." ] ||
  fail "the answer isn't the fake's pieces in order: $answer"
grep -q "^openai question model=gpt-fake images=0 text=slowly one two three four five$" "$fake_log" ||
  fail "the question didn't reach the fake with the plan's first model: $(cat "$fake_log")"

# A long answer is normal: one that keeps coming for 65 s, past any total time-out a short
# request gets, streams to its end.
clear_chat
ask "long 65"
within 10 caret_shown || fail "the long answer never started"
# Its 13 dots, then the ending's own. (The caret can't tell its end: it rests between pieces.)
long_answer="You asked: long 65$(printf '.%.0s' $(seq 14)) This answer comes from the fake."
# Looked at every two seconds at least: each look is a drag across the line.
long_text() { sleep 2; answer_text; }
text_within 100 "$long_answer" long_text || { shoot_panel failed; fail "the long answer was cut: $seen"; }
within 10 answer_ended || fail "the long answer never ended (its caret stays)"

# Stop ends a held answer at once: the caret goes, and the program drops the held stream.
clear_chat
ask hang
within 10 caret_shown || fail "the held answer never started"
within 10 grep -q "text=hang$" "$fake_log" || fail "the held question never reached the fake"
press $((input_x + input_w - 56)) $((input_y + input_h / 2))
within 1 answer_ended || fail "Stop didn't end the answer at once"
within 2 grep -q "held answer closed by the client" "$fake_log" ||
  fail "the program kept the stopped answer's stream open"
shoot_panel stopped
[ "$(answer_text)" = "You asked:" ] || fail "the stopped answer lost what had arrived"

# OpenAI's refusals show their mapped texts, with the way to Settings.
for case in "403:ChatGPT refused the request: Fake error 403" "429:Fake error 429" \
  "503:ChatGPT is unavailable right now. Try again in a little while."; do
  clear_chat
  ask "status ${case%%:*}"
  within 10 error_shown || { shoot_panel failed; fail "no error shown for status ${case%%:*}"; }
  error_shown
  shown=$(line_text "$error_y")
  [ "$shown" = "${case#*:} Settings" ] || { shoot_panel failed; fail "status ${case%%:*} shows: $shown"; }
done
shoot_panel refused

# The screen goes with a question: its preview in the strip, the full capture (the longer side
# at most 1600 pixels: 1600x900 of this 1920x1080 screen) in the request.
clear_chat
press $((input_x + 20)) $((input_y + input_h / 2))
# The strip with the preview: a second wide area of the input's colour, just above it.
strip() {
  chat_parts
  [ "$(areas '#1c1c1e' | awk -v y="$input_y" '$2 > 100 && $2 < y && $3 > 400' | wc -l)" = 1 ]
}
within 10 strip || { shoot_panel failed; fail "no capture strip after the screen button"; }
shoot_panel capture
ask "what is on my screen"
within 10 grep -q "images=1 image=jpeg 1600x900 text=what is on my screen$" "$fake_log" ||
  fail "the question didn't carry the stored capture: $(tail -n 3 "$fake_log")"
within 10 answer_ended || fail "the answer with the capture never ended"
shoot_panel answered-capture

! grep -q "fake-openai-\|eyJ" "$artifacts/chatgpt_flow.stderr" ||
  fail "a token reached the program's standard error"
echo PASS
