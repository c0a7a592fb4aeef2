# Shared by the e2e scripts: source it right after `set -euo pipefail`. It sets the EXIT trap:
# the program ($pid), every process in $helpers and every folder in $scratch are ended or removed
# when the script ends, however it ends.

e2e_name=$(basename "$0" .test.sh)

# The loopback build's outside endpoints (tests/e2e/loopback-build), each served by a local fake.
# Fixed ports: every script runs in a network namespace of its own.
google_port=47990       # accounts, OAuth and API origins (tests/fakes/fake_accounts)
update_port=47991       # the release manifest, /latest.json
openai_auth_port=47992  # the ChatGPT sign-in host
openai_api_port=47993   # the ChatGPT API host
# The version of the update package, a second loopback build in "<loopback build>-$update_version".
update_version=0.5.0

fail() { echo "FAIL: $*" >&2; exit 1; }

# The least any wait below gives a state to arrive: a machine busy with other work takes many
# times what a quiet one does, and a passing test never waits it out.
state_wait=60
# The bound of a wait: the seconds its caller asked for, and never less than state_wait.
wait_bound() { echo $(($1 > state_wait ? $1 : state_wait)); }

pid=
helpers=()
scratch=()
e2e_cleanup() {
  local p
  for p in $pid "${helpers[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in $pid "${helpers[@]}"; do wait "$p" 2>/dev/null || true; done
  if ((${#scratch[@]})); then rm -rf "${scratch[@]}"; fi
}
trap e2e_cleanup EXIT

# Makes a temporary folder, removed at exit, into $work.
make_work() { work=$(mktemp -d "/tmp/tovalo-$e2e_name.XXXXXX") && scratch+=("$work"); }

# Polls a command until it succeeds or the seconds run out; gives up at once when the program
# ($pid, if set) has ended.
#   within <seconds> <command...>
within() {
  local end=$((SECONDS + $(wait_bound "$1")))
  shift
  until "$@" >/dev/null 2>&1; do
    if [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null; then
      fail "the program ended (see $e2e_name.stderr)"
    fi
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.1
  done
}

# Polls a command until its output matches a pattern (bash's [[ == ]]; a text without * ? [
# matches only itself), as within does; the output seen last stays in $seen for the failure's
# message.
#   text_within <seconds> <pattern> <command...>
text_within() {
  local end=$((SECONDS + $(wait_bound "$1"))) pattern=$2
  shift 2
  seen=
  until seen=$("$@" 2>/dev/null) && [[ $seen == $pattern ]]; do
    if [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null; then
      fail "the program ended (see $e2e_name.stderr)"
    fi
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.1
  done
}

# True once a part of the screen ("WxH+X+Y") has stopped changing: two captures of it a moment
# apart are the same. For a page that draws in steps after it first shows (the host's answers,
# an opening animation); the wait is for its drawing to end, however long a busy machine takes.
settled() {
  local before
  before=$(import -window root -crop "$1" +repage rgb:- | md5sum)
  sleep 0.3
  [ "$(import -window root -crop "$1" +repage rgb:- | md5sum)" = "$before" ]
}

# The Settings window's Accounts tab, reached by keys from the selected tab: a click on the
# header's empty part gives the page the focus, Tab takes it to the selected tab and Right moves
# along the tabs. A page still taking in the host's first answers may drop the focus on the way,
# so callers try again until the Accounts tab shows as selected (its underline, in the brand's
# colour). Uses key and the window's client origin in $1 $2.
accounts_tab_by_keys() {  # x y
  local tabs=$work/tabs.png _
  accounts_selected() {
    import -window root -crop "720x540+$1+$2" +repage "$tabs"
    [ "$(pixel "$tabs" 550 94)" = D97757 ]
  }
  xdotool mousemove $(($1 + 400)) $(($2 + 30)) click 1
  key Tab
  for _ in 1 2 3 4 5; do
    accounts_selected "$1" "$2" && return 0
    key Right
  done
  accounts_selected "$1" "$2"
}

# Tries a command a tenth of a second apart until it succeeds, for state_wait seconds at most.
eventually() {
  local end=$((SECONDS + state_wait))
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.1
  done
}

# Prints the first window that `xdotool search <args>` finds within <seconds>. Polls instead of
# using --sync, whose search dies on a window that vanishes while it looks (BadWindow).
#   wait_window <seconds> <xdotool search args...>
wait_window() {
  local end=$((SECONDS + $(wait_bound "$1"))) found
  shift
  while ((SECONDS < end)); do
    found=$(xdotool search "$@" 2>/dev/null | head -n1) || true
    if [ -n "$found" ]; then
      echo "$found"
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# Sets X, Y, WIDTH and HEIGHT to a window's geometry; true when it is "WIDTHxHEIGHT+X+Y".
geometry_is() {  # window [expected]
  eval "$(xdotool getwindowgeometry --shell "$1")"
  [ -z "${2:-}" ] || [ "${WIDTH}x${HEIGHT}+${X}+${Y}" = "$2" ]
}

# The colour of one pixel of an image, as six hex digits.
pixel() { convert-im6.q16 "$1" -format "%[hex:p{$2,$3}]" info: | cut -c1-6; }
# Takes a screenshot and tests one of its pixels.
screen_pixel_is() {  # x y colour [copy-to]
  local shot=$artifacts/$e2e_name-screen.png
  import -window root "$shot"
  [ -n "${4:-}" ] && cp "$shot" "$4"
  [ "$(pixel "$shot" "$1" "$2")" = "$3" ]
}

# Sets X and Y to where a window's client area is on the screen (xwininfo gives it exactly under
# a reparenting window manager).
client_origin() {
  X=$(xwininfo -id "$1" | sed -n 's/.*Absolute upper-left X: *//p')
  Y=$(xwininfo -id "$1" | sed -n 's/.*Absolute upper-left Y: *//p')
}
# True once the Settings page at $X,$Y has drawn its header: its brand mark (green) is on the
# screen.
settings_drawn() {
  local now=$artifacts/$e2e_name-settings-now.png
  import -window root -crop "720x540+$X+$Y" +repage "$now"
  [ "$(pixel "$now" 38 38)" != "$(pixel "$now" 400 30)" ]
}

# Waits up to twenty seconds for the program to end by itself; sets exit_code.
end_program() {
  local end=$((SECONDS + 20))
  while kill -0 "$pid" 2>/dev/null; do
    [ "$SECONDS" -lt "$end" ] || fail "the program did not end"
    sleep 0.1
  done
  exit_code=0
  wait "$pid" || exit_code=$?
  pid=
}

# Solid areas of one colour in the screenshot $shot of the part of the screen at $X,$Y, one
# "x y w h" line each in screen coordinates, left to right. Eroding the colour's mask drops text
# and thin strokes of that colour and keeps filled shapes; each box is grown back by the
# erosion's reach.
areas() {  # colour
  convert-im6.q16 "$shot" -alpha off -fill black +opaque "$1" -fill white -opaque "$1" \
    -morphology Erode square:2 -define connected-components:verbose=true -define connected-components:area-threshold=400 \
    -connected-components 8 null: |
    awk -v X="$X" -v Y="$Y" '$NF ~ /^(srgb\(255,255,255\)|gray\(255\)|white)$/ {
        split($2, g, /[x+]/); print g[3] + X - 2, g[4] + Y - 2, g[1] + 4, g[2] + 4 }' | sort -n
}

# ---- the tray menu of the program ($pid), through its dbusmenu on the session bus ----

bus() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method "org.freedesktop.DBus.$1" "${@:2}"
}
# Sets menu_name and menu_path.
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
# Clicks the tray menu's item of that label.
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

# Makes an executable the session's default browser for http and https links, through a desktop
# entry and mimeapps.list in this test's own XDG folders.
#   use_as_browser <executable>
use_as_browser() {
  chmod +x "$1"
  mkdir -p "$XDG_DATA_HOME/applications"
  cat >"$XDG_DATA_HOME/applications/fake-browser.desktop" <<ENTRY
[Desktop Entry]
Type=Application
Name=Fake browser
Exec=$1 %u
MimeType=x-scheme-handler/http;x-scheme-handler/https;
ENTRY
  cat >"$XDG_CONFIG_HOME/mimeapps.list" <<LIST
[Default Applications]
x-scheme-handler/http=fake-browser.desktop
x-scheme-handler/https=fake-browser.desktop
LIST
}
