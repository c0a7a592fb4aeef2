#!/usr/bin/env bash
# Time from exec to the nubo page painted, and the idle memory of the running program (the UI
# process and every process below it, RSS and PSS), over several runs, as a table with medians.
#   bench/startup_memory.sh [runs] [build-dir]
# Needs a display with a compositor (tests/e2e/with-display gives one):
#   tests/e2e/with-display bench/startup_memory.sh 5 build/release
set -euo pipefail
runs=${1:-5}
build=${2:-build/release}
program=$build/src/tovalo
probe=$build/bench/first_paint
[ -x "$program" ] && [ -x "$probe" ] || { echo "build $build first (cmake --build --preset release)" >&2; exit 2; }

# The bar is a black strip 6 px high at the top centre of the primary monitor (the first one
# when none is marked primary): the probe pixel is in its middle row. The desktop around it is
# whatever the compositor shows (xcompmgr paints grey over any root colour), never black.
monitor=$(xrandr --listactivemonitors | awk 'NR > 1 && /\*/ { print $3; exit }')
[ -n "$monitor" ] || monitor=$(xrandr --listactivemonitors | awk 'NR == 2 { print $3 }')
# "1920/508x1080/286+0+0": width/mm x height/mm + x + y
IFS='/x+' read -r mw _ _ _ mx my <<<"$monitor"
px=$((mx + mw / 2)) py=$((my + 2))

# The program and everything it started (web processes may sit below a launcher or sandbox).
descendants() {
  local child
  for child in $(pgrep -P "$1" || true); do
    echo "$child"
    descendants "$child"
  done
}
kib() {  # kib <field> <pid>...: the field summed over the processes' smaps_rollup, in KiB
  local field=$1 p
  shift
  for p in "$@"; do cat "/proc/$p/smaps_rollup" 2>/dev/null || true; done |
    awk -v f="$field:" '$1 == f { s += $2 } END { print s + 0 }'
}
gone() { local p; for p in "$@"; do [ -e "/proc/$p" ] && return 1; done; return 0; }

rows=()
printf '%-6s %9s %8s %8s %8s %8s %8s %8s\n' run start_ms ui_rss ui_pss web_rss web_pss all_rss all_pss
for run in $(seq "$runs"); do
  rm -rf "$XDG_CONFIG_HOME/app.tovalo.bridge"
  read -r ms pid < <("$probe" "$px" "$py" 000000 10000 "$program")
  [ "$ms" != timeout ] || { echo "run $run: the bar did not appear within 10 s" >&2; kill "$pid"; exit 1; }
  sleep 5  # let it settle into idle
  mapfile -t web < <(descendants "$pid")
  ui_rss=$(kib Rss "$pid") ui_pss=$(kib Pss "$pid")
  web_rss=$(kib Rss "${web[@]}") web_pss=$(kib Pss "${web[@]}")
  # Shared pages are split among every process that maps them: another WebKit program running
  # at the same time takes part of the program's share.
  others=$(grep -l libwebkit2gtk /proc/[0-9]*/maps 2>/dev/null | cut -d/ -f3 |
    grep -vxF -f <(printf '%s\n' "$pid" "${web[@]}") | wc -l || true)
  [ "$others" = 0 ] || echo "run $run: $others other processes map WebKit; PSS reads low" >&2
  row=$(printf '%s %s %s %s %s %s %s' "$ms" $((ui_rss / 1024)) $((ui_pss / 1024)) \
    $((web_rss / 1024)) $((web_pss / 1024)) $(((ui_rss + web_rss) / 1024)) \
    $(((ui_pss + web_pss) / 1024)))
  rows+=("$row")
  printf '%-6s %9s %7sM %7sM %7sM %7sM %7sM %7sM\n' "$run" $row
  # The next run must not meet this one: its single-instance guard would hand over to it.
  kill "$pid"
  for _ in $(seq 100); do gone "$pid" "${web[@]}" && break; sleep 0.1; done
  gone "$pid" "${web[@]}" || kill -KILL "$pid" "${web[@]}" 2>/dev/null || true
  sleep 0.5
done
medians=()
for column in 1 2 3 4 5 6 7; do
  medians+=("$(printf '%s\n' "${rows[@]}" | awk -v c=$column '{ print $c }' | sort -n |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }')")
done
printf '%-6s %9s %7sM %7sM %7sM %7sM %7sM %7sM\n' median "${medians[@]}"
