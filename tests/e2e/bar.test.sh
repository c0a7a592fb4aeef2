#!/usr/bin/env bash
# The bar window on two monitors of a real display: placed centred at the top of the chosen
# monitor at its computed size, reserving a strip of the work area until it quits or is
# dragged, opening under the pointer, letting clicks outside its outline through, docked by a
# Ctrl drag (and still docked after a restart), hidden over a full-screen window when the
# settings say so.
#   bar.test.sh <tovalo> <artifacts-dir>   (run by with-display)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
program=$1 artifacts=$2
mkdir -p "$artifacts"

workarea_is() { [ "$(xprop -root _NET_WORKAREA | sed 's/.*= //' | cut -d, -f1-4)" = "$1" ]; }
window_under_pointer() { xdotool getmouselocation --shell | sed -n 's/^WINDOW=//p'; }
pointer_over() { [ "$(window_under_pointer)" = "$1" ]; }
pointer_not_over() { [ "$(window_under_pointer)" != "$1" ]; }

# What xdotool and xprop can't do: ask the window manager for full screen, and count the pixels
# a window paints (alpha above 0) in its own contents, which the compositor keeps even where
# another window covers it.
xtool=$HOME/bar-xtool.py
cat >"$xtool" <<'EOF'
import ctypes, sys
c = ctypes
class ClientMessage(c.Structure):
    _fields_ = [("type", c.c_int), ("serial", c.c_ulong), ("send_event", c.c_int),
                ("display", c.c_void_p), ("window", c.c_ulong), ("message_type", c.c_ulong),
                ("format", c.c_int), ("data", c.c_long * 5)]
class Event(c.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", c.c_long * 24)]
class Image(c.Structure):
    _fields_ = [("width", c.c_int), ("height", c.c_int), ("xoffset", c.c_int),
                ("format", c.c_int), ("data", c.c_void_p), ("byte_order", c.c_int),
                ("bitmap_unit", c.c_int), ("bitmap_bit_order", c.c_int), ("bitmap_pad", c.c_int),
                ("depth", c.c_int), ("bytes_per_line", c.c_int), ("bits_per_pixel", c.c_int)]
class Attributes(c.Structure):
    _fields_ = [("x", c.c_int), ("y", c.c_int), ("width", c.c_int), ("height", c.c_int),
                ("pad", c.c_long * 32)]
x = c.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = c.c_void_p
x.XInternAtom.restype = c.c_ulong
x.XInternAtom.argtypes = [c.c_void_p, c.c_char_p, c.c_int]
x.XDefaultRootWindow.restype = c.c_ulong
x.XDefaultRootWindow.argtypes = [c.c_void_p]
x.XSendEvent.argtypes = [c.c_void_p, c.c_ulong, c.c_int, c.c_long, c.POINTER(Event)]
x.XGetWindowAttributes.argtypes = [c.c_void_p, c.c_ulong, c.POINTER(Attributes)]
x.XGetImage.restype = c.POINTER(Image)
x.XGetImage.argtypes = [c.c_void_p, c.c_ulong, c.c_int, c.c_int, c.c_uint, c.c_uint, c.c_ulong,
                        c.c_int]
x.XFlush.argtypes = [c.c_void_p]
d = x.XOpenDisplay(None)
command, window = sys.argv[1], int(sys.argv[2])
if command == "fullscreen":
    e = Event()
    e.xclient.type, e.xclient.window, e.xclient.format = 33, window, 32
    e.xclient.message_type = x.XInternAtom(d, b"_NET_WM_STATE", 0)
    e.xclient.data[0] = 1 if sys.argv[3] == "on" else 0
    e.xclient.data[1] = x.XInternAtom(d, b"_NET_WM_STATE_FULLSCREEN", 0)
    e.xclient.data[3] = 1
    x.XSendEvent(d, x.XDefaultRootWindow(d), 0, (1 << 19) | (1 << 20), c.byref(e))
    x.XFlush(d)
elif command == "painted":
    a = Attributes()
    x.XGetWindowAttributes(d, window, c.byref(a))
    image = x.XGetImage(d, window, 0, 0, a.width, a.height, 0xFFFFFFFF, 2).contents
    assert image.depth == 32 and image.bits_per_pixel == 32 and image.byte_order == 0
    data = c.string_at(image.data, image.bytes_per_line * image.height)
    print(len(data[3::4].replace(b"\0", b"")))
EOF
painted() { [ "$(python3 "$xtool" painted "$1")" -gt 0 ]; }
blank() { [ "$(python3 "$xtool" painted "$1")" -eq 0 ]; }

# ---- the monitors ----
if xrandr --setmonitor LEFT 960/254x1080/286+0+0 screen >/dev/null &&
   xrandr --setmonitor RIGHT 960/254x1080/286+960+0 none >/dev/null &&
   [ "$(xrandr --listmonitors | head -n1)" = "Monitors: 2" ]; then
  first=LEFT first_x=0 first_w=960 chosen=RIGHT chosen_x=960 chosen_w=960
else
  echo "SKIP: xrandr --setmonitor made no second monitor; testing the one monitor" >&2
  first=$(xrandr --listmonitors | sed -n '2s/.* //p')
  first_x=0 first_w=1920 chosen=$first chosen_x=0 chosen_w=1920
fi

# Starts the program into $pid and waits for its window ($bar).
start() {
  "$program" 2>>"$artifacts/bar.stderr" &
  pid=$!
  bar=$(wait_window 30 --onlyvisible --name '^Tovalo$') || fail "no bar window"
}
# SIGTERM ends the program through its loop, as the tray's Quit does: exit code 0. Its web
# processes end with it (a zombie counts as ended).
gone() { [ ! -e "/proc/$1" ] || [ "$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null)" = Z ]; }
stop() {
  local children code=0 watchdog
  children=$(pgrep -P "$pid" || true)
  kill -TERM "$pid"
  (sleep 20 && kill -KILL "$pid") 2>/dev/null &
  watchdog=$!
  wait "$pid" || code=$?
  kill "$watchdog" 2>/dev/null || true
  [ "$code" -eq 0 ] || fail "the program exited with $code on SIGTERM"
  pid=
  for child in $children; do eventually gone "$child" || fail "process $child outlived the program"; done
}
# A plain X client window at a place of its own choosing, logging the events it gets.
start_target() {  # geometry log
  xev -name bar-target -geometry "$1" >"$2" &
  target_pid=$!
  helpers+=("$target_pid")
  target=$(wait_window 30 --onlyvisible --name '^bar-target$') || fail "the target window never appeared"
}
stop_target() { kill "$target_pid"; wait "$target_pid" 2>/dev/null || true; }

: >"$artifacts/bar.stderr"
desktop_window=$(window_under_pointer)  # the pointer starts over the bare desktop
import -window root "$artifacts/bar-screen.png"
desktop=$(pixel "$artifacts/bar-screen.png" 5 5)

# ---- 1: defaults: the notch on the first monitor, hidden over a full-screen window ----
start
webview=$(compgen -G "$XDG_CONFIG_HOME/*/webview" | head -n1) || fail "no data folder under $XDG_CONFIG_HOME"
data=$(dirname "$webview")
expected="720x340+$((first_x + (first_w - 720) / 2))+0"
eventually geometry_is "$bar" "$expected" || fail "default bar at ${WIDTH}x${HEIGHT}+$X+$Y, not $expected"
eventually painted "$bar" || fail "the page never painted the bar"

start_target 400x300+$((first_x + 200))+200 /dev/null
python3 "$xtool" fullscreen "$target" on
eventually geometry_is "$target" "${first_w}x1080+${first_x}+0" || fail "the target never went full screen"
eventually blank "$bar" || fail "the bar stayed visible over a full-screen window"
python3 "$xtool" fullscreen "$target" off
eventually painted "$bar" || fail "the bar didn't come back when full screen ended"
stop_target
stop

# ---- 2: a chosen monitor, scaled and lowered, reserving space ----
cat >"$data/settings.json" <<EOF
{"display":{"monitor":"$chosen","scale":1.25,"topOffset":10,"reserveSpace":true,"hideInFullscreen":false}}
EOF
start
# 720 x 1.25 wide; 340 x 1.25 + 10 high; the strip is 10 + 32 x 1.25 = 50 rows.
X0=$((chosen_x + (chosen_w - 900) / 2))
eventually geometry_is "$bar" "900x435+$X0+0" || fail "chosen bar at ${WIDTH}x${HEIGHT}+$X+$Y, not 900x435+$X0+0"
eventually workarea_is "0, 50, 1920, 1030" || fail "work area $(xprop -root _NET_WORKAREA), not shrunk by 50"
eventually painted "$bar" || fail "the page never painted the bar"

# A window below the bar's lower part, where the bar's window is transparent.
events=$artifacts/bar-target-events.txt
start_target 700x300+$((X0 + 10))+250 "$events"
xdotool mousemove $((X0 + 40)) 500
eventually pointer_not_over "$desktop_window" || fail "the pointer never got over the target"
target_under=$(window_under_pointer)

# Onto the top edge of the bar: it opens, its panel reaching far below the idle bar.
cx=$((X0 + 450))
xdotool mousemove "$cx" 1
eventually screen_pixel_is "$cx" 200 000000 "$artifacts/bar-open.png" || fail "the bar didn't open under the pointer"
# Inside the open panel, the click is the bar's; outside its outline it reaches the target.
xdotool mousemove "$cx" 300
eventually pointer_not_over "$target_under" || fail "the open bar never took the pointer"
xdotool click 1
xdotool mousemove $((X0 + 40)) 420
eventually pointer_over "$target_under" || fail "the pointer never passed through the bar to the window below"
xdotool click 1
eventually grep -q "root:($((X0 + 40)),420)" "$events" || fail "the click outside the bar didn't reach the window below"
# Events arrive in order: a press from the click on the panel would be logged before it.
[ "$(grep -c ButtonPress "$events")" = 1 ] ||
  fail "the window below got the click meant for the bar: $(grep -A1 ButtonPress "$events" | tr '\n' ' ')"
eventually screen_pixel_is "$cx" 200 "$desktop" "$artifacts/bar-closed.png" || fail "the bar didn't close when the pointer left"

# Full screen with hideInFullscreen off: the bar stays. Three full-screen tests run in a second.
python3 "$xtool" fullscreen "$target" on
eventually geometry_is "$target" "${chosen_w}x1080+${chosen_x}+0" || fail "the target never went full screen"
# Nothing shows that the bar chose to stay: a bounded window in which it would have hidden.
sleep 1
painted "$bar" || fail "the bar hid over a full-screen window with hideInFullscreen off"
stop_target

stop
eventually workarea_is "0, 0, 1920, 1080" || fail "work area $(xprop -root _NET_WORKAREA) after quitting"

# ---- 3: a Ctrl drag to the left edge of the screen docks the bar there ----
start
eventually geometry_is "$bar" "900x435+$X0+0" || fail "bar at ${WIDTH}x${HEIGHT}+$X+$Y, not 900x435+$X0+0"
eventually workarea_is "0, 50, 1920, 1030" || fail "work area $(xprop -root _NET_WORKAREA), not shrunk by 50"
eventually painted "$bar" || fail "the page never painted the bar"
# Ctrl over the idle bar (below the top edge, which would open it) lets the bar take the pointer.
xdotool keydown ctrl
xdotool mousemove "$cx" 14
eventually pointer_not_over "$desktop_window" || fail "Ctrl over the bar never let it take the pointer"
xdotool mousedown 1
# The drag starts where the page saw the press: give it time to tell the host before moving.
sleep 0.5
xdotool mousemove $((cx - 150)) 150
xdotool mousemove $((cx - 300)) 300
eventually geometry_is "$bar" "900x435+$((X0 - 300))+286" || fail "the bar didn't follow the drag"
eventually workarea_is "0, 0, 1920, 1080" || fail "the strip stayed reserved during the drag"
xdotool mousemove 5 540
xdotool mouseup 1
xdotool keyup ctrl
# The side dock is 420 x 560 at 1.25, centred on the pointer along the edge.
docked="525x700+$first_x+190"
eventually geometry_is "$bar" "$docked" || fail "dropped bar at ${WIDTH}x${HEIGHT}+$X+$Y, not $docked"
record="{\"monitor\":\"$first\",\"edge\":\"left\",\"along\":0.5}"
[ "$(cat "$data/dock.json")" = "$record" ] || fail "dock.json holds $(cat "$data/dock.json"), not $record"
workarea_is "0, 0, 1920, 1080" || fail "the docked bar reserves $(xprop -root _NET_WORKAREA)"
import -window root "$artifacts/bar-docked.png"
stop

# ---- 4: after a restart, still docked ----
start
eventually geometry_is "$bar" "$docked" || fail "restarted bar at ${WIDTH}x${HEIGHT}+$X+$Y, not $docked"
eventually painted "$bar" || fail "the page never painted the docked bar"
stop
echo PASS
