#!/usr/bin/env bash
# Quitting from the tray: the time from the menu's "Quit Tovalo" (sent as a tray host sends it,
# through the program's dbusmenu, by bench/tray_click from a bus connection it made beforehand)
# until the program's process has ended, and until its whole tree (the web processes) has, with
# the bar idle for a few seconds first. Other Tovalo binaries given after the build folder run
# alternately with it (a before/after). Prints each run and the medians, in ms.
#   tests/e2e/with-display bench/quit_time.sh [runs, default 5] [build-dir, default build/release] \
#       [other Tovalo binaries...]
# SETTINGS_OPEN=1 opens the Settings window (a second start) before each quit.
set -euo pipefail
runs=${1:-5}
build=${2:-build/release}
shift $(($# > 2 ? 2 : $#))
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib.sh
. "$here/lib.sh"
probe=$build/bench/first_paint
click=$build/bench/tray_click
[ -x "$build/src/tovalo" ] && [ -x "$probe" ] && [ -x "$click" ] ||
  { echo "build tovalo, first_paint and tray_click in $build first" >&2; exit 2; }
# shellcheck source=tray_menu.sh
. "$here/tray_menu.sh"
programs=("tovalo=$build/src/tovalo")
add_other_programs "$@"
width=$(xdpyinfo | awk '/dimensions:/ { split($2, d, "x"); print d[1] }')
results=$(mktemp /tmp/quit-time.XXXXXX)
trap 'rm -f "$results"' EXIT
printf '%-8s %-4s %9s %9s\n' who run ui_ms tree_ms
for run in $(seq "$runs"); do
  for entry in "${programs[@]}"; do
    who=${entry%%=*} bin=${entry#*=}
    rm -rf "${XDG_CONFIG_HOME:?}"/app.tovalo.* 2>/dev/null || true
    read -r _ pid < <("$probe" $((width / 2)) 4 000000 15000 "$bin")
    menu=$(wait_tray_entry "$pid" "Quit Tovalo") || { echo "no tray menu" >&2; kill "$pid"; exit 1; }
    if [ "${SETTINGS_OPEN:-0}" = 1 ]; then "$bin" 2>/dev/null; fi
    sleep 5
    read -r name path item <<<"$menu"
    read -r ui tree < <("$click" "$name" "$path" "$item" quit "$pid")
    printf '%-8s %-4s %9s %9s\n' "$who" "$run" "$ui" "$tree" | tee -a "$results"
    kill "$pid" 2>/dev/null || true
    sleep 1
  done
done
echo
awk "$median_awk"'
  { rows++; name[rows] = $1; cell[rows, 3] = $3; cell[rows, 4] = $4; if (!($1 in seen)) { seen[$1] = 1; order[++kinds] = $1 } }
  END {
    printf "medians: %-8s %9s %9s\n", "who", "ui_ms", "tree_ms"
    for (k = 1; k <= kinds; k++) printf "         %-8s %9.1f %9.1f\n", order[k], median(order[k], 3), median(order[k], 4)
  }' "$results"
