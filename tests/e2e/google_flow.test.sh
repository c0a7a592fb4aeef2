#!/usr/bin/env bash
# The Google sign-in through the real program, unmodified, against the canned fake of Google's
# endpoints: a fake default browser (a desktop entry and mimeapps.list in this test's own XDG
# folders) follows the consent page's redirect back to the program's loopback listener. Connect
# in Settings, Accounts ends connected; Disconnect revokes the token at the fake.
# Needs a build whose Google origins are http://127.0.0.1:47990 (see tests/fakes/fake_accounts);
# with any other build it is skipped (exit 77).
#   google_flow.test.sh <tovalo> <artifacts-dir>   (run by with-display, in a private network)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
program=$1 artifacts=$2
port=47990
mkdir -p "$artifacts"
grep -qa "http://127.0.0.1:$port" "$program" || { echo "SKIP: not a loopback Google build" >&2; exit 77; }
fake=$(dirname "$program")/../tests/fake_accounts
[ -x "$fake" ] || { echo "SKIP: no $fake" >&2; exit 77; }

fail() { echo "FAIL: $*" >&2; exit 1; }
pid= fake_pid=
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
  if [ -n "$fake_pid" ]; then kill "$fake_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT
within() {
  local end=$((SECONDS + $1))
  shift
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.2
  done
}

"$fake" "$port" >"$artifacts/google_flow.fake" 2>&1 &
fake_pid=$!
within 10 grep -q "fake accounts on" "$artifacts/google_flow.fake" || fail "the fake never started"

# The fake default browser: it fetches the page and follows redirects, as a browser would.
browser=$HOME/fake-browser
cat >"$browser" <<SCRIPT
#!/bin/sh
echo "\$1" >>"$artifacts/google_flow.opened"
curl -sSL --noproxy '*' --max-time 20 "\$1" >>"$artifacts/google_flow.page" 2>&1 &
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

"$program" >"$artifacts/google_flow.stdout" 2>"$artifacts/google_flow.stderr" &
pid=$!
wait_window 20 --onlyvisible --name '^Tovalo$' >/dev/null || fail "no bar window"
"$program" || fail "the second start failed"
window=$(wait_window 20 --onlyvisible --name '^Tovalo Settings$' | head -n1) ||
  fail "no Settings window"
sleep 2
X=$(xwininfo -id "$window" | sed -n 's/.*Absolute upper-left X: *//p')
Y=$(xwininfo -id "$window" | sed -n 's/.*Absolute upper-left Y: *//p')
shoot() { import -window root -crop "720x540+$X+$Y" +repage "$artifacts/google_flow-$1.png"; }
xdotool windowactivate --sync "$window" 2>/dev/null || true
xdotool mousemove $((X + 400)) $((Y + 30)) click 1
key() { xdotool key --delay 80 "$@"; sleep 0.3; }

# The selected tab (General), over to Accounts, into its panel, then its first control: Connect.
key Tab Right Right Right Right Tab Tab
shoot before
key space

within 20 grep -q "Google Calendar is connected" "$artifacts/google_flow.page" ||
  { shoot failed; fail "the callback page never said connected: $(cat "$artifacts/google_flow.page" 2>/dev/null)"; }
url=$(head -n1 "$artifacts/google_flow.opened")
[[ $url == "http://127.0.0.1:$port/o/oauth2/v2/auth?client_id=fake-client&redirect_uri=http%3A%2F%2F127.0.0.1%3A"*"%2F&response_type=code&scope=openid+email+https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fcalendar.readonly&code_challenge="*"&code_challenge_method=S256&state="*"&access_type=offline&prompt=consent" ]] ||
  fail "the consent URL is not as expected: $url"
within 10 grep -q "token authorization_code" "$artifacts/google_flow.fake" || fail "no code exchange at the fake"
sleep 1
shoot connected

# The row's button is now Disconnect (a new element, so the focus went with the old one): click
# it where the Accounts tab puts it.
xdotool mousemove $((X + 608)) $((Y + 181)) click 1
within 10 grep -q "revoke token=fake-refresh" "$artifacts/google_flow.fake" ||
  { shoot failed; fail "no revoke reached the fake"; }
sleep 1
shoot disconnected
! grep -q "fake-refresh\|fake-access\|fake-code" "$artifacts/google_flow.stderr" ||
  fail "a token reached the program's standard error"
echo PASS
