# For scripts run by tests/e2e/with-sway: source it after `set -euo pipefail`.

# Starts the virtual pointer (wl-pointer) as a co-process; `pointer` drives it.
start_pointer() {
  coproc WL_POINTER { exec python3 "$(dirname "${BASH_SOURCE[0]}")/wl-pointer" 2>&1; }
}
# Gives the seat a keyboard for the script's life, as a desktop has: headless sway has none until
# a virtual one joins (wtype's, for as long as it runs), and without one no surface is told it has
# the keyboard focus it was given.
start_keyboard() {
  wtype -s 86400000 &
  helpers+=($!)
}
# Sends one command to the pointer and waits until the compositor has handled it.
#   pointer move X Y | pointer press|release|click [left|right|middle]
pointer() {
  local answer
  echo "$*" >&"${WL_POINTER[1]}"
  read -r answer <&"${WL_POINTER[0]}" || answer="error: the pointer ended"
  [ "$answer" = ok ] || { echo "pointer $*: $answer" >&2; return 1; }
}

# The rectangle "x y w h" of the first toplevel whose app_id, X11 class or title is the argument,
# from sway's tree; nothing when there is none.
toplevel_rect() {  # app-id-class-or-title
  swaymsg -t get_tree -r | python3 -c '
import json, sys
want = sys.argv[1]
def walk(node):
    props = node.get("window_properties") or {}
    if node.get("window") is not None or node.get("app_id") is not None:
        if want in (node.get("app_id"), props.get("class"), node.get("name")):
            r = node["rect"]
            print(r["x"], r["y"], r["width"], r["height"])
            sys.exit(0)
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        walk(child)
walk(json.load(sys.stdin))' "$1"
}

# The colour of one pixel of the screen, as six hex digits (grim: wlroots screencopy).
#   screen_pixel X Y [copy-to]
screen_pixel() {
  local shot
  shot=$(mktemp --suffix=.png)
  grim -g "$1,$2 1x1" "$shot"
  [ -z "${3:-}" ] || grim "$3"
  python3 -c '
import sys, zlib, struct
data = open(sys.argv[1], "rb").read()
chunks, pos = b"", 8
while pos < len(data):
    length, kind = struct.unpack(">I4s", data[pos:pos + 8])
    if kind == b"IDAT": chunks += data[pos + 8:pos + 8 + length]
    pos += 12 + length
raw = zlib.decompress(chunks)
print("%02x%02x%02x" % tuple(raw[1:4]))' "$shot"
  rm -f "$shot"
}

# Starts the window below the bar: an X client (through XWayland) logging what it gets to
# $target_events, tiled by sway over the whole output; sets $desktop to its colour.
start_target() {
  target_events=$(mktemp /tmp/tovalo-sway-target.XXXXXX)
  scratch+=("$target_events")
  xev -name sway-target >"$target_events" &
  helpers+=($!)
  within 30 target_at "0 0 1920 1080" || fail "the target window never filled the output: $(toplevel_rect sway-target)"
  desktop=$(screen_pixel 960 540)
}
# True when the target's rectangle is "x y w h".
target_at() { [ "$(toplevel_rect sway-target)" = "$1" ]; }
target_fullscreen() {  # enable|disable
  swaymsg "[title=\"^sway-target\$\"] fullscreen $1" >/dev/null
}
pixel_is() { [ "$(screen_pixel "$1" "$2")" = "$3" ]; }
pixel_is_not() { [ "$(screen_pixel "$1" "$2")" != "$3" ]; }

# The program ($1) started into $pid, its standard error added to the file $2.
start_program() {
  "$1" 2>>"$2" &
  pid=$!
}
# SIGTERM ends the program through its loop, as the tray's Quit does: exit code 0.
stop_program() {
  kill -TERM "$pid"
  local code=0
  wait "$pid" || code=$?
  pid=
  [ "$code" -eq 0 ] || fail "the program exited with $code on SIGTERM"
}
# The idle notch: a thin black strip centred on the top edge, the rest of the bar's surface
# letting what is below show through.
notch_drawn() { pixel_is 960 2 000000 && pixel_is_not 700 2 000000 && pixel_is 960 200 "$desktop"; }
