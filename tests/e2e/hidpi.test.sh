#!/usr/bin/env bash
# One scale for the bar's window and its page: at the desktop's font DPI alone (96, and 144 as
# Xfce, MATE, Cinnamon and KDE on X11 set it for 1.5×) and at a window scale of 2 with 192 dpi,
# the window is sized by that scale, the pointer at the top edge opens the bar, and the opened
# panel (680 × 300 CSS pixels) is drawn whole inside the window, centred. Screenshots of each:
# hidpi-96.png, hidpi-144.png, hidpi-192.png.
#   hidpi.test.sh <tovalo> <artifacts-dir>   (run by with-display)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
program=$1 artifacts=$2
mkdir -p "$artifacts"
make_work
shot=$work/screen.png

# The largest solid black area on the screenshot of the bar window, "x y w h" on the screen:
# the panel. (lib.sh's areas can't take black itself: it paints the rest black first.) Sets box.
panel_box() {
  import -window root -crop "${WIDTH}x${HEIGHT}+$X+$Y" +repage "$shot"
  box=$(convert-im6.q16 "$shot" -alpha off -fill '#ff0000' +opaque '#000000' -fill white -opaque '#000000' \
    -fill black -opaque '#ff0000' -morphology Erode square:2 -define connected-components:verbose=true \
    -define connected-components:area-threshold=400 -connected-components 8 null: |
    awk -v X="$X" -v Y="$Y" '$NF ~ /^(srgb\(255,255,255\)|gray\(255\)|white)$/ {
        split($2, g, /[x+]/); print g[3] + X - 2, g[4] + Y - 2, g[1] + 4, g[2] + 4 }' |
    sort -k3 -n -r | head -n1)
  [ -n "$box" ]
}
# The panel is whole and centred: its size is 680 × 300 at the scale (give or take 4 %: the
# erosion's reach and the edge's shading), and it lies inside the window with the same margin either side.
panel_whole() {  # scale×100
  panel_box || return 1
  local bx by bw bh
  read -r bx by bw bh <<<"$box"
  local want_w=$((680 * $1 / 100)) want_h=$((300 * $1 / 100))
  local slack_w=$((want_w / 25)) slack_h=$((want_h / 25))
  [ $((bw - want_w)) -ge -$slack_w ] && [ $((bw - want_w)) -le $slack_w ] || return 1
  [ $((bh - want_h)) -ge -$slack_h ] && [ $((bh - want_h)) -le $slack_h ] || return 1
  local left=$((bx - X)) right=$((X + WIDTH - bx - bw))
  [ "$left" -gt 0 ] && [ "$right" -gt 0 ] && [ $((left - right)) -ge -4 ] && [ $((left - right)) -le 4 ]
}

run_at() {  # dpi window-scale scale×100 expected-geometry [pointer-first]
  local dpi=$1 scale=$2 css=$3 expected=$4 first=${5:-}
  echo "Xft.dpi: $dpi" | xrdb -merge
  # Already at the top edge when the program starts: the bar's first report of where it is drawn
  # comes before the page listens, and the opening must still reach it.
  [ -z "$first" ] || xdotool mousemove 960 1
  GDK_SCALE=$scale "$program" 2>>"$artifacts/hidpi.stderr" &
  pid=$!
  local bar
  bar=$(wait_window 90 --onlyvisible --name '^Tovalo$') || fail "$dpi dpi: no bar window"
  eventually geometry_is "$bar" "$expected" ||
    fail "$dpi dpi, scale $scale: bar at ${WIDTH}x${HEIGHT}+$X+$Y, not $expected"
  # The top edge above the bar opens it, and keeps it open while the pointer stays there.
  xdotool mousemove $((X + WIDTH / 2)) 1
  within 60 panel_whole "$css" || true
  cp "$shot" "$artifacts/hidpi-$dpi.png"
  panel_whole "$css" ||
    fail "$dpi dpi, scale $scale: the panel is not whole in the ${WIDTH}x${HEIGHT} window (${box:-no panel} at $X,$Y)"
  kill -TERM "$pid"
  wait "$pid" || true
  pid=
  xdotool mousemove 100 900
}

: >"$artifacts/hidpi.stderr"
run_at 96 1 100 "720x340+600+0"
run_at 144 1 150 "1080x510+420+0" pointer-first
run_at 192 2 200 "1440x680+240+0"
echo PASS
