#!/usr/bin/env bash
# The ChatGPT shortcut in the real program, taken only while a ChatGPT account is signed in (the
# loopback build against the canned fake of OpenAI's sign-in host). Signed out, Ctrl+Alt+G
# reaches the window in front (a key probe). A sign-in from Settings on a desktop where no
# browser can be started says so, in Settings and in the bar's Chat tab (screenshot), with the
# one-time address: the user copies it and opens it in a browser by hand, and the sign-in
# completes. Signed in, Ctrl+Alt+G opens the bar into its panel on the ChatGPT tab (screenshot)
# and brings it to the front for typing; Escape gives the keyboard back and the bar closes.
# Signed out again, the key is the window in front's once more.
# needs: loopback build
#   chat_shortcut.test.sh <tovalo> <artifacts-dir> <loopback-build-dir> <fake_accounts>
#   (run by with-display, in a private network)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
program=$1 artifacts=$2 fake=$4
mkdir -p "$artifacts"

make_work
fake_log=$artifacts/chat_shortcut.fake
"$fake" "$google_port" "$openai_auth_port" "$openai_api_port" >"$fake_log" 2>&1 &
helpers+=($!)
within 10 grep -q "fake accounts on" "$fake_log" || fail "the fake never started"

# No browser can be started: every handler of web addresses is taken away from this user.
{
  echo "[Removed Associations]"
  for scheme in http https; do
    echo "x-scheme-handler/$scheme=$(gio mime "x-scheme-handler/$scheme" 2>/dev/null | sed -n 's/^\t//p' | sort -u | tr '\n' ';')"
  done
} >"$XDG_CONFIG_HOME/mimeapps.list"
! gio open "http://127.0.0.1:9/" 2>/dev/null || fail "a browser could still be started"
# What the user then does by hand: a browser of their own, here one that fetches the address and
# follows its redirects, keeping the cookie.
browser=$work/by-hand
cat >"$browser" <<SCRIPT
#!/bin/sh
jar=\$(mktemp)
curl -sSL --noproxy '*' --max-time 20 -c "\$jar" -b "\$jar" "\$1" >"$work/page" 2>&1
rm -f "\$jar"
SCRIPT
chmod +x "$browser"

active_is_bar() { [ "$(xdotool getactivewindow getwindowname 2>/dev/null)" = Tovalo ]; }
shot=$artifacts/chat-shortcut-screen.png
# The opened panel is 680 logical pixels wide, centred at the top of the primary monitor.
panel_open() {
  import -window root "$shot"
  local width mid
  width=$(xdpyinfo | awk '/dimensions:/ { split($2, d, "x"); print d[1]; exit }')
  mid=$((width / 2))
  [ "$(pixel "$shot" $((mid - 335)) 150)" = 000000 ] && [ "$(pixel "$shot" $((mid + 335)) 150)" = 000000 ] &&
    [ "$(pixel "$shot" $((mid - 350)) 150)" != 000000 ] && [ "$(pixel "$shot" $((mid + 350)) 150)" != 000000 ]
}
closed() { ! panel_open; }
# A window that prints the keys it gets: what Ctrl+Alt+G reaches when nobody has grabbed it.
keys=$artifacts/chat-shortcut-probe.log
xev -name keyprobe -event keyboard -event focus >"$keys" 2>&1 &
helpers+=($!)
probe=$(wait_window 10 --onlyvisible --name '^keyprobe$') || fail "no key probe window"
reaches_probe() {  # what
  local before
  before=$(grep -c "keysym 0x67, g)" "$keys" || true)
  xdotool windowactivate --sync "$probe" 2>/dev/null || true
  probe_in_front() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$probe" ]; }
  within 10 probe_in_front || fail "the key probe never came to the front"
  xdotool key ctrl+alt+g
  within 10 sh -c "[ \$(grep -c 'keysym 0x67, g)' '$keys') -gt $before ]" || fail "Ctrl+Alt+G was taken $1"
  active_is_bar && fail "Ctrl+Alt+G brought the bar to the front $1"
  return 0
}

err=$artifacts/chat-shortcut.stderr
"$program" 2>"$err" &
pid=$!
eventually xdotool search --name '^Tovalo$' || fail "the bar never appeared"
eventually compgen -G "$XDG_RUNTIME_DIR/*-tray-*/tray-main.png" || fail "start-up never reached the tray"
panel_open && fail "the panel was open before the shortcut"
reaches_probe "while signed out"

# ---- the sign-in with no browser ----

"$program" || fail "the second start failed"
window=$(wait_window 20 --onlyvisible --name '^Tovalo Settings$') || fail "no Settings window"
client_origin "$window"
within 20 settings_drawn || fail "the Settings page never drew its header"
sleep 1
client_origin "$window"
sx=$X sy=$Y
shoot() { import -window root -crop "720x540+$sx+$sy" +repage "$artifacts/chat-shortcut-$1.png"; }
to_chatgpt_row() {
  xdotool windowactivate --sync "$window" 2>/dev/null || true
  xdotool mousemove $((sx + 400)) $((sy + 30)) click 1
  sleep 0.3
}
key() { xdotool key --delay 80 "$@"; sleep 0.3; }
# The selected tab (General), over to Accounts, into its panel, then down its controls: Google's
# Connect, its switch and slider, its client's two fields and console link, then ChatGPT's
# "Sign in with ChatGPT".
to_chatgpt_row
key Tab Right Right Right Right Tab Tab Tab Tab Tab Tab Tab Tab
key space
within 20 grep -q "^tovalo: can't open the browser for the sign-in: " "$err" ||
  { shoot failed; fail "no line about the browser that couldn't be started"; }
sleep 1  # the page has drawn the address
shoot no-browser
# The button became Cancel; the address's Copy is just before it.
key shift+Tab space
url=$(xclip -o -selection clipboard 2>/dev/null) || true
[[ $url =~ ^http://127\.0\.0\.1:1455/sign-in/[A-Za-z0-9_-]{32}$ ]] ||
  { shoot failed; fail "Copy didn't put the one-time address on the clipboard: $url"; }

# The bar's Chat tab says the same.
"$program" --chatgpt
within 10 panel_open || fail "--chatgpt didn't open the panel"
within 10 active_is_bar || fail "the Chat tab on screen didn't take the keyboard"
sleep 1
cp "$shot" "$artifacts/chat-shortcut-no-browser-bar.png"
xdotool key Escape
within 10 closed || fail "Escape didn't close the panel"

# The user opens the address in a browser by hand.
"$browser" "$url"
grep -q "ChatGPT is connected" "$work/page" || fail "the sign-in didn't complete: $(cat "$work/page")"

# ---- signed in: the shortcut is the program's ----

# The key is the program's once the sign-in has reached the shortcut list, a moment after the
# browser's page said it was done: pressed again every 5 s while the panel stays closed (a press
# while the bar has the keyboard would be another ask).
opened_by_shortcut() {
  local end=$((SECONDS + $(wait_bound 20))) next
  while [ "$SECONDS" -lt "$end" ]; do
    xdotool key ctrl+alt+g
    next=$((SECONDS + 5))
    while [ "$SECONDS" -lt "$next" ]; do
      panel_open && return 0
      sleep 0.2
    done
  done
  return 1
}
opened_by_shortcut || fail "Ctrl+Alt+G didn't open the panel once signed in"
within 20 active_is_bar || {
  import -window root "$artifacts/chat-shortcut-signed-in-failed.png"
  fail "Ctrl+Alt+G didn't bring the bar to the front once signed in (active: $(xdotool getactivewindow getwindowname 2>&1))"
}
panel_open || fail "the panel closed as the bar took the keyboard"
cp "$shot" "$artifacts/chat-shortcut-open.png"
xdotool key Escape
within 10 closed || fail "Escape didn't close the panel"

# ---- signed out again: the key goes back ----

# Signed in without the plan's usage, the row's "Allow plan usage" comes before Disconnect.
to_chatgpt_row
key Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab
shoot disconnect
key space
sleep 1
reaches_probe "after signing out"
echo PASS
