#!/usr/bin/env bash
# Updates end to end, through the real program of the loopback build, whose release manifest is
# served here and whose update key the loopback build made. A copy in a temporary folder runs:
# the background check finds nothing newer; "Check for updates" from the tray then fetches the
# manifest and downloads the package with the updater's headers, and the bar shows the update
# card. With a tampered signature, "Restart" on the card is refused: the card comes back in its
# failed form and the copy is unchanged. The loopback program built at the later version, signed,
# is then installed from the card over the copy, the same process restarts into it, and its own
# check reports the new version; "Quit Tovalo" ends it with exit code 0.
# needs: loopback build
#   update.test.sh <tovalo> <artifacts-dir> <loopback-build-dir> <fake_accounts>
#   (run by with-display, in a private network)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
program=$1 artifacts=$2 key=$3/update-key.key next=$3-$update_version/src/tovalo
mkdir -p "$artifacts"
make_work
site=$work/site
mkdir -p "$site" "$work/bin"
shot=$work/screen.png

# ---- the release server ----

# Serves the site folder and logs each GET as "path|Accept|User-Agent".
cat >"$work/server.py" <<'EOF'
import http.server, sys
site, log_path, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
log = open(log_path, "a", buffering=1)
class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=site, **kwargs)
    def do_GET(self):
        log.write(f"{self.path}|{self.headers.get('Accept')}|{self.headers.get('User-Agent')}\n")
        super().do_GET()
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler).serve_forever()
EOF
python3 "$work/server.py" "$site" "$work/requests" "$update_port" 2>"$artifacts/update.server" &
helpers+=($!)
within 20 curl -sf --noproxy '*' -o /dev/null "http://127.0.0.1:$update_port/" ||
  fail "the release server never started"
: >"$work/requests"

# The package: the loopback program built at the later version, without its debug info (a
# release ships none, and it keeps the package well under the updater's size cap).
package=$site/tovalo-$update_version
objcopy --strip-debug "$next" "$package"
minisign -S -s "$key" -m "$package" -x "$work/good.minisig" -t "tovalo $update_version" >/dev/null
# The same signature with one byte of its Ed25519 part flipped.
python3 - "$work/good.minisig" "$work/tampered.minisig" <<'EOF'
import base64, sys
lines = open(sys.argv[1]).read().split("\n")
sig = bytearray(base64.b64decode(lines[1]))
sig[-1] ^= 0x01
lines[1] = base64.b64encode(bytes(sig)).decode()
open(sys.argv[2], "w").write("\n".join(lines))
EOF

offer() {  # version, package file name, signature file
  cat >"$site/latest.json.tmp" <<EOF
{"version":"$1","notes":"Test release","pub_date":"2026-12-16T12:00:00Z",
 "platforms":{"linux-x86_64":{"url":"http://127.0.0.1:$update_port/$2",
                              "signature":"$(base64 -w0 "$3")"}}}
EOF
  mv "$site/latest.json.tmp" "$site/latest.json"
}

# ---- the tray and the card ----

bar_window() {
  window=$(wait_window 30 --onlyvisible --name '^Tovalo$' | head -n1) ||
    fail "no bar window"
  eval "$(xdotool getwindowgeometry --shell "$window")"  # X, Y, WIDTH, HEIGHT
}
shoot() { import -window root -crop "${WIDTH}x${HEIGHT}+$X+$Y" +repage "$shot"; }

# The update card: the ink circle of its icon and, rightmost, the solid "Restart" pill, with the
# quiet "Later" pill on the pill's row to its left (colours: the page's ink #f2f2f2 and raised
# graphite #2c2c2e). Sets restart to "x y w h".
locate_card() {
  shoot
  local ink quiet rx ry qx qy
  mapfile -t ink < <(areas '#f2f2f2')
  mapfile -t quiet < <(areas '#2c2c2e')
  [ ${#ink[@]} = 2 ] && [ ${#quiet[@]} = 1 ] || return 1
  read -r rx ry _ _ <<<"${ink[1]}"
  read -r qx qy _ _ <<<"${quiet[0]}"
  [ "$qx" -lt "$rx" ] && [ $((qy - ry)) -ge -2 ] && [ $((qy - ry)) -le 2 ] || return 1
  restart=${ink[1]}
  local w
  read -r rx _ w _ <<<"$restart"
  card_right=$((rx + w))
}
card_settled() {
  locate_card || return 1
  local before=$restart
  locate_card && [ "$before" = "$restart" ]
}
# The failed card: the icon's light circle and, on its row at the right end where "Restart" was,
# the one dark "Dismiss" pill (not "Later" beside a lit "Restart"). Sets dismiss to "x y w h".
locate_failed() {
  shoot
  local ink quiet ix iy iw ih qx qy qw qh
  mapfile -t ink < <(areas '#f2f2f2')
  mapfile -t quiet < <(areas '#2c2c2e')
  [ ${#ink[@]} = 1 ] && [ ${#quiet[@]} = 1 ] || return 1
  read -r ix iy iw ih <<<"${ink[0]}"
  read -r qx qy qw qh <<<"${quiet[0]}"
  local rows=$(((qy + qh / 2) - (iy + ih / 2)))
  [ "$qx" -gt $((ix + iw)) ] && [ "$rows" -ge -3 ] && [ "$rows" -le 3 ] || return 1
  [ $((qx + qw - card_right)) -ge -3 ] && [ $((qx + qw - card_right)) -le 3 ] || return 1
  dismiss=${quiet[0]}
}
failed_settled() {
  locate_failed || return 1
  local before=$dismiss
  locate_failed && [ "$before" = "$dismiss" ]
}
card_gone() { shoot; [ -z "$(areas '#f2f2f2')" ] && [ -z "$(areas '#2c2c2e')" ]; }

pointer_away() { xdotool mousemove 20 $((Y + HEIGHT + 200)); }
window_under_pointer() { xdotool getmouselocation --shell | sed -n 's/^WINDOW=//p'; }
# Clicks the middle of a pill of the card. A warp (xdotool mousemove) gives the bar watcher no
# input event, so the last pixel of the way is an XTEST motion, as a real mouse's would be; the
# click comes once the watcher opened the bar under the pointer and stopped letting the pointer
# through, and the card is still where it was (the page keeps it above the opened panel).
press() {  # name, variable holding "x y w h" (found on the last screenshot, the pointer away)
  local name=$1 box=$2 x y w h cx cy
  read -r x y w h <<<"${!box}"
  # The pill itself turns lighter under the pointer: the rest of the card is what must stay. A
  # warp leaves WebKit's idea of the pointer behind, so a quiet pill may be drawn hovered
  # (#333336) without the pointer on it.
  others() { { areas '#f2f2f2'; areas '#2c2c2e'; areas '#333336'; } | sort -n | grep -vxF "${!box}"; }
  local was
  was=$(others)
  cx=$((x + w / 2)) cy=$((y + h / 2))
  xdotool mousemove $((cx - 1)) "$cy"
  xdotool mousemove_relative -- 1 0
  [ "$(xdotool getmouselocation --shell | sed -n 's/^[XY]=//p' | paste -sd,)" = "$cx,$cy" ] ||
    fail "$name: the pointer is at $(xdotool getmouselocation), not $cx,$cy"
  # The window manager's frame holds the bar: either is the bar's, where the pointer lands.
  taken() {
    local under
    under=$(window_under_pointer)
    [ "$under" = "$window" ] || xwininfo -id "$under" -tree | grep -q "^ *$(printf '0x%x' "$window") "
  }
  within 10 taken || { shoot; cp "$shot" "$artifacts/update-$name-untaken.png"
    fail "$name: the bar never took the pointer (it is over $(window_under_pointer), the bar is $window)"; }
  still() { shoot; [ "$(others)" = "$was" ]; }
  within 10 still || { cp "$shot" "$artifacts/update-$name-moved.png"; fail "$name: the card moved"; }
  cp "$shot" "$artifacts/update-$name-hover.png"
  xdotool click 1
}
requested() { grep -qxF "$1" "$work/requests"; }

# ---- the program runs from a folder of its own ----

cp "$program" "$work/bin/tovalo"
chmod 755 "$work/bin/tovalo"
offer 0.4.1 "tovalo-$update_version" "$work/good.minisig"
"$work/bin/tovalo" 2>"$artifacts/update.stderr" &
pid=$!
bar_window
# The background task's first check comes 60 s after start and finds nothing newer; its next one
# is six hours away, so from here on only the tray checks.
within 120 requested "/latest.json|application/json|tovalo-updater/0.4.1" ||
  fail "no background check within 120 s: $(cat "$work/requests")"
# Nothing tells that no second request is coming: a bounded window to watch for one.
sleep 1
[ "$(wc -l <"$work/requests")" = 1 ] || fail "more than the manifest was fetched: $(cat "$work/requests")"

# ---- "Check for updates" from the tray, with a tampered signature ----

offer "$update_version" "tovalo-$update_version" "$work/tampered.minisig"
: >"$work/requests"
pointer_away
tray_click "Check for updates"
within 60 requested "/latest.json|application/json|tovalo-updater/0.4.1" ||
  fail "no manifest request: $(cat "$work/requests")"
within 60 requested "/tovalo-$update_version|application/octet-stream|tovalo-updater/0.4.1" ||
  fail "no download of the package: $(cat "$work/requests")"
shown=
within 60 card_settled && shown=1
cp "$shot" "$artifacts/update-card.png"
[ -n "$shown" ] || fail "no update card"

# A second check only announces the waiting update again: no request goes out.
: >"$work/requests"
tray_click "Check for updates"
# As above: a bounded window in which a fetch of the waiting update would have shown.
sleep 3
[ ! -s "$work/requests" ] || fail "a waiting update was fetched again: $(cat "$work/requests")"
cmp -s "$work/bin/tovalo" "$program" || fail "checking changed the program file"

# "Restart": the signature doesn't match, so nothing is installed and the card says so.
press restart restart
pointer_away
shown=
within 30 failed_settled && shown=1
cp "$shot" "$artifacts/update-refused.png"
[ -n "$shown" ] || fail "no failed card after the refused install"
kill -0 "$pid" || fail "the program ended after the refused install"
cmp -s "$work/bin/tovalo" "$program" || fail "the refused install changed the program file"
[ -z "$(find "$work/bin" -mindepth 1 ! -name tovalo)" ] || fail "the refused install left $(ls -A "$work/bin")"
press dismiss dismiss
pointer_away
within 20 card_gone || { cp "$shot" "$artifacts/update-dismissed.png"; fail "the failed card stayed after Dismiss"; }

# ---- the signed package, installed from the card ----

offer "$update_version" "tovalo-$update_version" "$work/good.minisig"
: >"$work/requests"
tray_click "Check for updates"
within 60 requested "/tovalo-$update_version|application/octet-stream|tovalo-updater/0.4.1" ||
  fail "no download of the signed package: $(cat "$work/requests")"
within 60 card_settled || fail "no update card for the signed package"
press restart restart
pointer_away
# Installed over the copy, and the same process runs the new file (exec; no "(deleted)" file).
within 60 cmp -s "$work/bin/tovalo" "$package" || fail "the copy was not replaced by the package"
restarted() { [ "$(readlink "/proc/$pid/exe")" = "$work/bin/tovalo" ]; }
within 60 restarted || fail "the program did not restart into the new file: $(readlink "/proc/$pid/exe")"
bar_window
# The restarted program is the new version: its own check says so in its User-Agent.
: >"$work/requests"
tray_click "Check for updates"
within 60 requested "/latest.json|application/json|tovalo-updater/$update_version" ||
  fail "the restarted program's check: $(cat "$work/requests")"
# As above: a bounded window in which a download would have begun.
sleep 1
[ "$(wc -l <"$work/requests")" = 1 ] || fail "the same version was downloaded: $(cat "$work/requests")"

tray_click "Quit Tovalo"
end_program
[ "$exit_code" = 0 ] || fail "\"Quit Tovalo\" ended the program with exit code $exit_code"
echo PASS
