#!/usr/bin/env bash
# ChatGPT through the real program, unmodified, against the canned fake of OpenAI's sign-in and
# API hosts. A fake default browser (a desktop entry and mimeapps.list in this test's own XDG
# folders) follows the authorize page's redirect back to the program's loopback listener.
# Sign in from Settings, Accounts: the first sign-in registers the agent client, and its user
# leaves the plan's usage off, so the Chat tab offers no input and nothing goes to the API host.
# "Allow plan usage" signs in again asking for consent, with the preferred callback port held by
# another process: the callback comes back on another port, and the account shows its e-mail
# with the plan in use. Texts on the pages are read through the X selection a triple click makes.
# Screenshots in the artifacts folder.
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
cat >"$browser" <<SCRIPT
#!/bin/sh
echo "\$1" >>"$work/opened"
curl -sSL --noproxy '*' --max-time 20 "\$1" >"$work/page.\$\$" 2>&1
mv "$work/page.\$\$" "$work/page"
SCRIPT
chmod +x "$browser"
mkdir -p "$XDG_DATA_HOME/applications"
cat >"$XDG_DATA_HOME/applications/fake-browser.desktop" <<ENTRY
[Desktop Entry]
Type=Application
Name=Fake browser
Exec=$browser %u
MimeType=x-scheme-handler/http;x-scheme-handler/https;
ENTRY
cat >"$XDG_CONFIG_HOME/mimeapps.list" <<LIST
[Default Applications]
x-scheme-handler/http=fake-browser.desktop
x-scheme-handler/https=fake-browser.desktop
LIST

# The text a triple click at a point of the screen selects (the X primary selection).
text_at() {  # x y
  xdotool mousemove "$1" "$2" click --repeat 3 --delay 60 1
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
sleep 1
client_origin "$window"
sx=$X sy=$Y
shoot() { import -window root -crop "720x540+$sx+$sy" +repage "$artifacts/chatgpt_flow-$1.png"; }
xdotool windowactivate --sync "$window" 2>/dev/null || true
xdotool mousemove $((sx + 400)) $((sy + 30)) click 1
key() { xdotool key --delay 80 "$@"; sleep 0.3; }

# ---- the first sign-in: the agent client registered, the plan's usage left off ----

# The selected tab (General), over to Accounts, into its panel, then down its controls: Google's
# Connect, its switch and slider, its client's two fields and console link, then ChatGPT's
# "Sign in with ChatGPT".
key Tab Right Right Right Right Tab Tab Tab Tab Tab Tab Tab Tab
shoot before
key space
url=$(signed_in 1)
[[ $url == "http://127.0.0.1:$openai_auth_port/api/accounts/authorize?client_id=dynamic_agent_client&response_type=code&redirect_uri=http%3A%2F%2F127.0.0.1%3A1455%2Fauth%2Fcallback&scope=openid+profile+email+offline_access+resource.invoke+chatgpt.tokens.use.direct&resource=http%3A%2F%2F127.0.0.1%3A$openai_api_port%2Fv1&state="*"&nonce="*"&code_challenge_method=S256&code_challenge="*"&ext_agent_host_id="*"&agent_name_hint=Tovalo" ]] ||
  fail "the first authorize URL is not as expected: $url"
sleep 1
shoot no-plan
row=$(text_at $((sx + 200)) $((sy + 502)))
[[ $row == "Signed in, but Tovalo isn't allowed to use your ChatGPT plan"* ]] ||
  fail "the ChatGPT row doesn't say the plan's usage is off: $row"

# ---- the Chat tab without the plan's usage ----

# The ChatGPT shortcut opens the bar on its Chat tab; it offers the way to turn the plan's usage
# on, and no input: nothing typed reaches OpenAI, not even the model list.
xdotool key ctrl+alt+g
within 10 active_is_bar || fail "Ctrl+Alt+G didn't bring the bar to the front"
sleep 1
shoot_panel chat-no-plan
xdotool type --delay 30 "hello"
xdotool key Return
sleep 1
! grep -q "^openai \(question\|models\)" "$fake_log" || fail "a request reached the API host without the plan's usage"
xdotool key Escape
within 10 panel_closed || fail "Escape didn't close the panel"

# ---- "Allow plan usage": consent asked again, the preferred port held elsewhere ----

python3 -c '
import socket, sys, time
s = socket.socket()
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
grep -q "openai authorize client_id=fake-agent-client prompt=consent" "$fake_log" ||
  fail "the fake saw no reconsent: $(cat "$fake_log")"
sleep 1
shoot plan
row=$(text_at $((sx + 200)) $((sy + 502)))
[ "$row" = "Signed in as you@example.com. Questions in the notch's ChatGPT tab use your plan's included usage." ] ||
  fail "the ChatGPT row doesn't show the account with its plan: $row"

! grep -q "fake-openai-\|eyJ" "$artifacts/chatgpt_flow.stderr" ||
  fail "a token reached the program's standard error"
echo PASS
