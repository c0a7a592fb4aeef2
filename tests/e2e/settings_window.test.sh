#!/usr/bin/env bash
# The Settings window in the real program: the tray's "Settings…" opens it on the Settings page
# at its size; on the page, "Start at login" creates and removes the autostart entry, the Claude
# Code switch writes and removes the hook in Claude Code's settings file, and the nubo size
# resizes the bar window on the screen. The page is driven from the keyboard, as a user could.
#   settings_window.test.sh <tovalo> <artifacts-dir>   (run by with-display; binds the broker's
#   port, so run it in a private network namespace)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
program=$1 artifacts=$2
mkdir -p "$artifacts"

! curl -sS --max-time 5 -o /dev/null http://127.0.0.1:47823/health 2>/dev/null ||
  fail "another program already listens on 127.0.0.1:47823"

"$program" >"$artifacts/settings_window.stdout" 2>"$artifacts/settings_window.stderr" &
pid=$!

bar=$(wait_window 20 --onlyvisible --name '^Tovalo$') || fail "no bar window"
size_of() { xdotool getwindowgeometry --shell "$1" | grep -E '^(WIDTH|HEIGHT)=' | cut -d= -f2 | paste -sd x; }
bar_size=$(size_of "$bar")

# ---- the tray's "Settings…" ----

tray_click "Settings…"
window=$(wait_window 20 --onlyvisible --name '^Tovalo Settings$') ||
  fail "\"Settings…\" opened no Settings window"
[ "$(size_of "$window")" = 720x540 ] || fail "the Settings window is $(size_of "$window"), not 720x540"
client_origin "$window"

shoot() { import -window root -crop "720x540+$X+$Y" +repage "$artifacts/settings_window-$1.png"; }
within 20 settings_drawn || fail "the Settings page never drew its header"
within 20 settled "720x540+$X+$Y" || fail "the Settings page never stopped drawing"  # the host's answers for the switches
shoot general

# Keys go to the page once it has the focus; a click on the header's empty part gives it.
xdotool windowactivate --sync "$window" 2>/dev/null || true
xdotool mousemove $((X + 400)) $((Y + 30)) click 1
# Paces the keys: each moves the focus, which the page shows in its own time; nothing tells
# when it has.
key() { xdotool key --delay 80 "$@"; sleep 0.3; }

# Focus order on General: the selected tab, the panel, "Start at login", "Turn on".
key Tab Tab Tab

# ---- start at login ----

entry() { ls "$XDG_CONFIG_HOME"/autostart/*.desktop 2>/dev/null | head -n1; }
[ -z "$(entry)" ] || fail "an autostart entry before the switch: $(entry)"
key space
within 10 sh -c 'ls "$XDG_CONFIG_HOME"/autostart/*.desktop' || fail "\"Start at login\" made no autostart entry"
grep -q "^Exec=" "$(entry)" || fail "the autostart entry has no Exec line: $(cat "$(entry)")"
shoot autostart-on
key space
within 10 sh -c '! ls "$XDG_CONFIG_HOME"/autostart/*.desktop' || fail "the autostart entry stayed after switching off"

# ---- the Claude Code hook ----

claude=$HOME/.claude/settings.json
hooked() { grep -q '127.0.0.1:47823/claude/permission' "$claude"; }
! hooked 2>/dev/null || fail "a hook before the switch"
key Tab space
within 10 hooked || fail "\"Turn on\" wrote no hook into $claude"
python3 -c 'import json,sys; json.load(open(sys.argv[1]))' "$claude" || fail "the hook left $claude unreadable"
shoot hook-on
key space
within 10 sh -c "! grep -q '127.0.0.1:47823/claude/permission' '$claude'" || fail "\"Turn off\" left the hook in $claude"

# ---- the nubo size moves the real bar ----

# Back to the tab bar, over to Display, then down its controls to the size slider: the panel,
# the monitor, the distance, opening on hover, the shortcut, shrinking, fullscreen, keeping
# windows below, the size. (The host's web views name Windows in their agent, so the page shows
# its Windows rows and not the two Linux-only ones.)
key shift+Tab shift+Tab shift+Tab Right
key Tab Tab Tab Tab Tab Tab Tab Tab Tab End
bar_grew() { [ "$(size_of "$bar")" != "$bar_size" ]; }
within 10 bar_grew || { shoot display; fail "the bar window stayed $bar_size after the size change"; }
shoot display
read -r width height <<<"$(size_of "$bar" | tr x ' ')"
read -r width0 height0 <<<"$(tr x ' ' <<<"$bar_size")"
# 140% of the size it had at 100%, give or take a pixel of rounding.
[ $((width * 100 - width0 * 140)) -le 140 ] && [ $((width0 * 140 - width * 100)) -le 140 ] ||
  fail "the bar is ${width}x$height, not 140% of ${width0}x$height0"
settings_file=$XDG_CONFIG_HOME/app.tovalo.bridge/settings.json
python3 -c 'import json,sys; assert json.load(open(sys.argv[1]))["display"]["scale"] == 1.4' "$settings_file" ||
  fail "settings.json does not hold the new size: $(cat "$settings_file")"

kill "$pid"
wait "$pid" 2>/dev/null || true
pid=
echo PASS
