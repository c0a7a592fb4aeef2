#!/usr/bin/env bash
# Notifications only in the bar: the program holds org.freedesktop.Notifications, so notify-send
# gets its id from the program and the card shows, while dunst, which this session's bus would
# start for the first notification, never starts; the name is free again when the program ends.
# Mirroring, the program leaves the name to dunst, which the next notification starts.
#   notification_server.test.sh <tovalo> <artifacts-dir>   (run by with-display)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
program=$1 artifacts=$2
mkdir -p "$artifacts"
make_work
shot=$work/screen.png
xsetroot -solid '#4060a0'
xdotool mousemove 20 900

settings_dir=$XDG_CONFIG_HOME/app.tovalo.bridge
mkdir -p "$settings_dir"
with_mode() { printf '{"notifications":{"mode":"%s"}}' "$1" >"$settings_dir/settings.json"; }

owner_pid() {
  local owner
  owner=$(bus GetNameOwner org.freedesktop.Notifications 2>/dev/null | sed -E "s/^\('([^']*)',\)$/\1/") ||
    return 1
  bus GetConnectionUnixProcessID "$owner" | sed -E 's/^\(uint32 ([0-9]+),\)$/\1/'
}
held_by_program() { [ "$(owner_pid)" = "$pid" ]; }
name_free() { ! bus NameHasOwner org.freedesktop.Notifications | grep -q true; }
bus ListActivatableNames | grep -q "'org.freedesktop.Notifications'" ||
  fail "this session's bus starts no notification server"

start() {
  "$program" >>"$artifacts/$e2e_name.stdout" 2>>"$artifacts/$e2e_name.stderr" &
  pid=$!
  window=$(wait_window 20 --onlyvisible --name '^Tovalo$' | head -n1) || fail "no bar window"
  eval "$(xdotool getwindowgeometry --shell "$window")"  # X, Y, WIDTH, HEIGHT
  cx=$((X + WIDTH / 2))
}
# The card is plain black right of its text, halfway down.
card_solid() { screen_pixel_is $((cx + 180)) $((Y + 40)) 000000 "$shot"; }
card_gone() { ! card_solid; }
# notify-send until a card shows (the listener may not watch yet); sets id to what it printed.
# The program's own first-run hint goes first, so the card is the notification's.
sent=0
card_for_notification() {
  within 60 bash -c "$(declare -f pixel screen_pixel_is card_solid); artifacts=$artifacts e2e_name=$e2e_name cx=$cx Y=$Y shot=$shot
    for _ in 1 2 3 4 5 6; do card_solid && exit 1; sleep 0.5; done" || return 1
  for _ in $(seq 20); do
    sent=$((sent + 1))
    id=$(notify-send -p -a Builder "Build $sent finished" "All 12 tests passed")
    if within 3 card_solid; then return 0; fi
  done
  return 1
}

# ---- only in the bar ----
with_mode barOnly
start
within 20 held_by_program || fail "the program doesn't hold the notification name (owner: $(owner_pid || echo none))"
card_for_notification || fail "no card in bar-only mode"
[[ $id =~ ^[0-9]+$ ]] || fail "notify-send got no id from the program: '$id'"
cp "$shot" "$artifacts/$e2e_name-bar-only.png"
held_by_program || fail "another server took the name: $(owner_pid)"
kill -TERM "$pid"
end_program
within 10 name_free || fail "the name is still held after the program ended"

# ---- mirroring, with dunst started by the bus ----
with_mode mirror
start
# Mirroring with a server the bus starts, the program leaves the name free, so the first
# notification starts dunst.
card_for_notification || fail "no mirrored card"
dunst_pid=$(owner_pid) || fail "no server after notify-send"
[ "$dunst_pid" != "$pid" ] || fail "the program holds the name while mirroring"
[ "$(cat "/proc/$dunst_pid/comm")" = dunst ] || fail "the server is $(cat "/proc/$dunst_pid/comm"), not dunst"
helpers+=("$dunst_pid")
kill -TERM "$pid"
end_program
echo PASS
