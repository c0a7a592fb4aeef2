#!/usr/bin/env bash
# Quitting from the tray: the time from the menu's "Quit Tovalo" (sent as the tray host sends it,
# through the program's dbusmenu on the session bus) until the process has ended, with its bar
# idle for a few seconds first. The sender is a gdbus process, whose own start counts in; a Ping
# of the bus daemon by the same means, measured before each run, shows that share. Prints each
# run and the medians, in ms.
#   tests/e2e/with-display bench/quit_time.sh [runs, default 5] [build-dir, default build/release]
set -euo pipefail
runs=${1:-5}
build=${2:-build/release}
probe=$build/bench/first_paint
[ -x "$build/src/tovalo" ] && [ -x "$probe" ] || { echo "build tovalo and first_paint in $build first" >&2; exit 2; }
width=$(xdpyinfo | awk '/dimensions:/ { split($2, d, "x"); print d[1] }')
bus() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method "org.freedesktop.DBus.$1" "${@:2}"
}
# Prints "name path item" of the program's Quit entry, once its menu is on the bus.
quit_entry() {
  local name path layout item
  for name in $(bus ListNames | grep -oP "'\K:[0-9.]+(?=')"); do
    [ "$(bus GetConnectionUnixProcessID "$name" 2>/dev/null)" = "(uint32 $1,)" ] || continue
    path=$(gdbus introspect --session --dest "$name" --object-path / --recurse 2>/dev/null |
      grep -oP 'node \K/\S+/Menu(?= )' | head -n1) || continue
    layout=$(gdbus call --session --dest "$name" --object-path "$path" \
      --method com.canonical.dbusmenu.GetLayout -- 0 -1 "['label']") || continue
    item=$(grep -oP "\(\K[0-9]+(?=, \{'label': <'Quit Tovalo'>)" <<<"$layout") || continue
    echo "$name $path $item"
    return 0
  done
  return 1
}
times=() pings=()
for run in $(seq "$runs"); do
  rm -rf "${XDG_CONFIG_HOME:?}"/app.tovalo.* 2>/dev/null || true
  read -r _ pid < <("$probe" $((width / 2)) 4 000000 15000 "$build/src/tovalo")
  entry=
  for _ in $(seq 300); do entry=$(quit_entry "$pid") && break; sleep 0.1; done
  [ -n "$entry" ] || { echo "no tray menu" >&2; kill "$pid"; exit 1; }
  read -r name path item <<<"$entry"
  sleep 5
  start=$(date +%s%N)
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.Peer.Ping >/dev/null
  ping=$((($(date +%s%N) - start) / 1000000))
  start=$(date +%s%N)
  gdbus call --session --dest "$name" --object-path "$path" \
    --method com.canonical.dbusmenu.Event -- "$item" clicked '<int32 0>' 0 >/dev/null
  # Ended: gone, or a zombie whose threads are all gone.
  while [ -d "/proc/$pid" ] && [ "$(awk '{ print $3 }' "/proc/$pid/stat" 2>/dev/null)" != Z ]; do
    sleep 0.005
  done
  ms=$((($(date +%s%N) - start) / 1000000))
  wait "$pid" 2>/dev/null || true
  echo "run $run: quit $ms ms, a bus ping $ping ms"
  times+=("$ms") pings+=("$ping")
done
median() { sort -n | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
echo "median: quit $(printf '%s\n' "${times[@]}" | median) ms, a bus ping $(printf '%s\n' "${pings[@]}" | median) ms"
