#!/usr/bin/env bash
# Updates end to end, through the real program. It is built here with its two build settings
# pointed at a local release server and at a minisign key made here. A copy in a temporary folder
# runs: the background check finds nothing newer; "Check for updates" from the tray then fetches
# the manifest and downloads the signed 0.5.0 package with the updater's headers, and the bar
# shows the update card; "Quit Tovalo" ends it with exit code 0.
#
# Installing from the card is left to the integration tests: while the pointer is over the bar
# the page shows its open panel in place of the card, so the card's "Restart" can't be clicked.
#   update.test.sh <tovalo> <artifacts-dir>   (run by with-display)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
artifacts=$2
mkdir -p "$artifacts"
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d /tmp/tovalo-update.XXXXXX)
site=$work/site
mkdir -p "$site" "$work/bin"
shot=$work/screen.png

fail() { echo "FAIL: $*" >&2; exit 1; }
pid=
server_pid=
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

within() {
  local end=$((SECONDS + $1))
  shift
  until "$@" >/dev/null 2>&1; do
    if [ -n "$pid" ]; then kill -0 "$pid" 2>/dev/null || fail "the program ended (see update.stderr)"; fi
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.2
  done
}

# ---- the signing key and the release server ----

minisign -G -W -p "$work/key.pub" -s "$work/key.key" >/dev/null

# Serves the site folder and logs each GET as "path|Accept|User-Agent".
cat >"$work/server.py" <<'EOF'
import http.server, sys
site, log_path, port_path = sys.argv[1:4]
log = open(log_path, "a", buffering=1)
class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=site, **kwargs)
    def do_GET(self):
        log.write(f"{self.path}|{self.headers.get('Accept')}|{self.headers.get('User-Agent')}\n")
        super().do_GET()
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
with open(port_path + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
import os
os.rename(port_path + ".tmp", port_path)
server.serve_forever()
EOF
: >"$work/requests"
python3 "$work/server.py" "$site" "$work/requests" "$work/port" &
server_pid=$!
within 20 test -s "$work/port" || fail "the release server never started"
port=$(cat "$work/port")

# ---- the build ----

# Beside the preset builds, at the same depth, so the compiler cache serves all but the context.
build=$root/build/update-e2e
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
build_version() {  # version, where to copy the program to
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOVALO_SANITIZE=ON \
    -DTOVALO_TESTS=OFF -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache \
    -DTOVALO_UPDATE_ENDPOINT="http://127.0.0.1:$port/latest.json" \
    -DTOVALO_UPDATE_PUBKEY="$(base64 -w0 "$work/key.pub")" -DTOVALO_VERSION="$1" >/dev/null ||
    fail "configuring the $1 build failed"
  cmake --build "$build" --target tovalo >"$artifacts/update-build-$1.log" 2>&1 ||
    fail "building $1 failed (see update-build-$1.log)"
  cp "$build/src/tovalo" "$2"
}
build_version 0.4.1 "$work/old"

# The package: any file signed with the key (it is only downloaded here).
printf '\x7fELF tovalo 0.5.0\n' >"$site/tovalo-0.5.0"
minisign -S -s "$work/key.key" -m "$site/tovalo-0.5.0" -x "$work/good.minisig" \
  -t "tovalo 0.5.0" >/dev/null

offer() {  # version, package file name
  cat >"$site/latest.json.tmp" <<EOF
{"version":"$1","notes":"Test release","pub_date":"2026-12-16T12:00:00Z",
 "platforms":{"linux-x86_64":{"url":"http://127.0.0.1:$port/$2",
                              "signature":"$(base64 -w0 "$work/good.minisig")"}}}
EOF
  mv "$site/latest.json.tmp" "$site/latest.json"
}

# ---- the tray and the card ----

bus() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method "org.freedesktop.DBus.$1" "${@:2}"
}
find_tray_menu() {
  local name
  for name in $(bus ListNames | grep -oP "'\K:[0-9.]+(?=')"); do
    [ "$(bus GetConnectionUnixProcessID "$name" 2>/dev/null)" = "(uint32 $pid,)" ] || continue
    menu_path=$(gdbus introspect --session --dest "$name" --object-path / --recurse 2>/dev/null |
      grep -oP 'node \K/\S+/Menu(?= )' | head -n1)
    [ -n "$menu_path" ] && menu_name=$name && return 0
  done
  return 1
}
tray_click() {  # label
  within 30 find_tray_menu || fail "the tray menu never appeared on the session bus"
  local layout item
  layout=$(gdbus call --session --dest "$menu_name" --object-path "$menu_path" \
    --method com.canonical.dbusmenu.GetLayout -- 0 -1 "['label']")
  item=$(grep -oP "\(\K[0-9]+(?=, \{'label': <'$1'>)" <<<"$layout") ||
    fail "no \"$1\" in the tray menu: $layout"
  gdbus call --session --dest "$menu_name" --object-path "$menu_path" \
    --method com.canonical.dbusmenu.Event -- "$item" clicked '<int32 0>' 0 >/dev/null
}

bar_window() {
  window=$(wait_window 30 --onlyvisible --name '^Tovalo$' | head -n1) ||
    fail "no bar window"
  eval "$(xdotool getwindowgeometry --shell "$window")"  # X, Y, WIDTH, HEIGHT
}
shoot() { import -window root -crop "${WIDTH}x${HEIGHT}+$X+$Y" +repage "$shot"; }

# Solid areas of one colour in the last screenshot, "x y w h" in screen coordinates, left to right.
areas() {
  convert-im6.q16 "$shot" -alpha off -fill black +opaque "$1" -fill white -opaque "$1" \
    -morphology Erode square:2 -define connected-components:verbose=true -define connected-components:area-threshold=400 \
    -connected-components 8 null: |
    awk -v X="$X" -v Y="$Y" '$NF ~ /^(srgb\(255,255,255\)|gray\(255\)|white)$/ {
        split($2, g, /[x+]/); print g[3] + X - 2, g[4] + Y - 2, g[1] + 4, g[2] + 4 }' | sort -n
}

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

cp "$work/old" "$work/bin/tovalo"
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
cmp -s "$work/bin/tovalo" "$work/old" || fail "checking changed the program file"

tray_click "Quit Tovalo"
end=$((SECONDS + 20))
while kill -0 "$pid" 2>/dev/null; do
  [ "$SECONDS" -lt "$end" ] || fail "the program did not end"
  sleep 0.1
done
exit_code=0
wait "$pid" || exit_code=$?
pid=
[ "$exit_code" = 0 ] || fail "\"Quit Tovalo\" ended the program with exit code $exit_code"
echo PASS
