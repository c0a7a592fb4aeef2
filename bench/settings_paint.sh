#!/usr/bin/env bash
# Opening the Settings window from the tray: exec -> the bar painted, then, after the program has
# rested WAIT_S seconds (default 5), the time from the menu's "Settings…" (sent as a tray host
# sends it, by bench/tray_click) until the window exists, is mapped, and shows the page's
# background (#f3f3f5) instead of a blank. Other Tovalo binaries given after the build folder run
# alternately with it (a before/after). Prints each run and the medians, in ms.
#   tests/e2e/with-display bench/settings_paint.sh [runs, default 5] [build-dir, default build/release] \
#       [other Tovalo binaries...]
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
xsetroot -solid '#336699'
width=$(xdpyinfo | awk '/dimensions:/ { split($2, d, "x"); print d[1] }')
results=$(mktemp /tmp/settings-paint.XXXXXX)
trap 'rm -f "$results"' EXIT
printf '%-8s %-4s %9s %9s %9s %9s\n' who run start_ms created mapped painted
for run in $(seq "$runs"); do
  for entry in "${programs[@]}"; do
    who=${entry%%=*} bin=${entry#*=}
    rm -rf "${XDG_CONFIG_HOME:?}"/app.tovalo.* 2>/dev/null || true
    read -r start pid < <("$probe" $((width / 2)) 4 000000 15000 "$bin")
    menu=$(wait_tray_entry "$pid" "Settings…") || { echo "no tray menu" >&2; kill "$pid"; exit 1; }
    sleep "${WAIT_S:-5}"
    read -r name path item <<<"$menu"
    read -r created mapped painted < <("$click" "$name" "$path" "$item" window "Tovalo Settings" \
      f3f3f5 15000 || true)
    printf '%-8s %-4s %9s %9s %9s %9s\n' "$who" "$run" "$start" "$created" "$mapped" "$painted" |
      tee -a "$results"
    kill "$pid"; wait "$pid" 2>/dev/null || true
    sleep 1
  done
done
echo
awk "$median_awk"'
  { rows++; name[rows] = $1; for (c = 3; c <= 6; c++) cell[rows, c] = $c; if (!($1 in seen)) { seen[$1] = 1; order[++kinds] = $1 } }
  END {
    printf "medians: %-8s %9s %9s %9s %9s\n", "who", "start_ms", "created", "mapped", "painted"
    for (k = 1; k <= kinds; k++) {
      line = sprintf("         %-8s", order[k])
      for (c = 3; c <= 6; c++) line = line sprintf(" %9.1f", median(order[k], c))
      print line
    }
  }' "$results"
