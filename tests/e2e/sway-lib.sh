# For scripts run by tests/e2e/with-sway: source it after `set -euo pipefail`.

# Starts the virtual pointer (wl-pointer) as a co-process; `pointer` drives it.
start_pointer() {
  coproc WL_POINTER { exec python3 "$(dirname "${BASH_SOURCE[0]}")/wl-pointer" 2>&1; }
}
# Sends one command to the pointer and waits until the compositor has handled it.
#   pointer move X Y | pointer press|release|click [left|right|middle]
pointer() {
  local answer
  echo "$*" >&"${WL_POINTER[1]}"
  read -r answer <&"${WL_POINTER[0]}" || answer="error: the pointer ended"
  [ "$answer" = ok ] || { echo "pointer $*: $answer" >&2; return 1; }
}

# The rectangle "x y w h" of the first toplevel whose app_id or X11 class is the argument, from
# sway's tree; nothing when there is none.
toplevel_rect() {  # app-id-or-class
  swaymsg -t get_tree -r | python3 -c '
import json, sys
want = sys.argv[1]
def walk(node):
    props = node.get("window_properties") or {}
    if node.get("app_id") == want or props.get("class") == want:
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
