#!/usr/bin/env bash
# In a sway session, whose portal offers no global shortcuts: the program says once that keys
# are bound in the desktop's own settings, and a second start with --open (what the user binds
# a key to) opens the bar of the running copy instead of the Settings window.
#   handover.sh <tovalo> <artifacts-dir>   (run by with-sway, then with-portal)
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
program=$1 artifacts=$2
mkdir -p "$artifacts"

# The bar's black is told apart from a plain background; the Settings window is light.
swaymsg output '*' bg '#336699' solid_color >/dev/null
dark_pixels() {
  grim -t ppm - | python3 -c '
import sys
data = sys.stdin.buffer.read()
# P6, width, height, maxval, then the pixels
fields, pos = [], 0
while len(fields) < 4:
    while data[pos:pos + 1].isspace(): pos += 1
    end = pos
    while not data[end:end + 1].isspace(): end += 1
    fields.append(data[pos:end]); pos = end
pixels = data[pos + 1:]
print(sum(1 for i in range(0, len(pixels), 3 * 4) if max(pixels[i:i + 3]) < 40))'
}

# The bar runs on XWayland until the session's own bar lands; keys and captures go through the
# portal either way, since they depend on the session and not on GDK's backend.
err=$artifacts/handover.stderr
GDK_BACKEND=x11 "$program" 2>"$err" &
pid=$!
eventually compgen -G "$XDG_RUNTIME_DIR/*-tray-*/tray-main.png" || fail "start-up never reached the tray"
eventually grep -q "can't use the shortcuts: this desktop lets no app take keys" "$err" ||
  { cat "$err" >&2; fail "no word on the shortcuts that can't be taken"; }
# The notice says why, on the bar, once; then the card goes and the bar is closed again.
card=
for _ in $(seq 150); do
  now=$(dark_pixels)
  echo "card: $now" >>"$artifacts/handover.counts"
  if [ "$now" -gt 2000 ]; then card=1; break; fi
  sleep 0.2
done
[ -n "$card" ] || fail "the notice never showed on the bar"
grim "$artifacts/handover-notice.png"
closed=
for _ in $(seq 150); do
  now=$(dark_pixels)
  echo "closing: $now" >>"$artifacts/handover.counts"
  if [ "$now" -lt 1000 ]; then closed=$now; break; fi
  sleep 0.2
done
[ -n "$closed" ] || fail "the notice never went"

"$program" --open || fail "the second start with --open exited with $?"
opened=
for _ in $(seq 100); do
  now=$(dark_pixels)
  echo "opening: $now" >>"$artifacts/handover.counts"
  if [ "$now" -gt 8000 ]; then opened=1; break; fi
  sleep 0.2
done
grim "$artifacts/handover-open.png"
[ -n "$opened" ] || fail "--open didn't open the bar (dark pixels: $closed closed, $now after)"
[ "$(grep -c "can't use the shortcuts" "$err")" = 1 ] || { cat "$err" >&2; fail "the shortcuts' word came more than once"; }
grep -q "can't use .* to open the notch\|as a shortcut" "$err" && { cat "$err" >&2; fail "a shortcut was tried anyway"; }
kill -0 "$pid" || fail "the running copy ended"
echo PASS
