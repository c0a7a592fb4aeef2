#!/usr/bin/env bash
# Updates end to end, through the real program of the loopback build, whose release manifest is
# served here and whose update key the loopback build made. A copy in a temporary folder runs:
# the background check finds nothing newer; "Check for updates" from the tray then fetches the
# manifest and downloads the signed 0.5.0 package with the updater's headers, and the bar shows
# the update card; "Quit Tovalo" ends it with exit code 0.
#
# Installing from the card is left to the integration tests: while the pointer is over the bar
# the page shows its open panel in place of the card, so the card's "Restart" can't be clicked.
# needs: loopback build
#   update.test.sh <tovalo> <artifacts-dir> <loopback-build-dir> <fake_accounts>
#   (run by with-display, in a private network)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
program=$1 artifacts=$2 key=$3/update-key.key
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

# The package: any file signed with the key (it is only downloaded here).
printf '\x7fELF tovalo 0.5.0\n' >"$site/tovalo-0.5.0"
minisign -S -s "$key" -m "$site/tovalo-0.5.0" -x "$work/good.minisig" -t "tovalo 0.5.0" >/dev/null

offer() {  # version, package file name
  cat >"$site/latest.json.tmp" <<EOF
{"version":"$1","notes":"Test release","pub_date":"2026-12-16T12:00:00Z",
 "platforms":{"linux-x86_64":{"url":"http://127.0.0.1:$update_port/$2",
                              "signature":"$(base64 -w0 "$work/good.minisig")"}}}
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
}
card_settled() {
  locate_card || return 1
  local before=$restart
  locate_card && [ "$before" = "$restart" ]
}
requested() { grep -qxF "$1" "$work/requests"; }

# ---- the program runs from a folder of its own ----

cp "$program" "$work/bin/tovalo"
chmod 755 "$work/bin/tovalo"
offer 0.4.1 tovalo-0.5.0
"$work/bin/tovalo" 2>"$artifacts/update.stderr" &
pid=$!
bar_window
# The background task's first check comes 60 s after start and finds nothing newer; its next one
# is six hours away, so from here on only the tray checks.
within 120 requested "/latest.json|application/json|tovalo-updater/0.4.1" ||
  fail "no background check within 120 s: $(cat "$work/requests")"
sleep 1
[ "$(wc -l <"$work/requests")" = 1 ] || fail "more than the manifest was fetched: $(cat "$work/requests")"

# ---- "Check for updates" from the tray ----

offer 0.5.0 tovalo-0.5.0
: >"$work/requests"
xdotool mousemove 20 $((Y + HEIGHT + 200))
tray_click "Check for updates"
within 60 requested "/latest.json|application/json|tovalo-updater/0.4.1" ||
  fail "no manifest request: $(cat "$work/requests")"
within 60 requested "/tovalo-0.5.0|application/octet-stream|tovalo-updater/0.4.1" ||
  fail "no download of the package: $(cat "$work/requests")"
shown=
within 60 card_settled && shown=1
cp "$shot" "$artifacts/update-card.png"
[ -n "$shown" ] || fail "no update card"

# A second check only announces the waiting update again: no request goes out.
: >"$work/requests"
tray_click "Check for updates"
sleep 3
[ ! -s "$work/requests" ] || fail "a waiting update was fetched again: $(cat "$work/requests")"
cmp -s "$work/bin/tovalo" "$program" || fail "checking changed the program file"

tray_click "Quit Tovalo"
end_program
[ "$exit_code" = 0 ] || fail "\"Quit Tovalo\" ended the program with exit code $exit_code"
echo PASS
