#!/usr/bin/env bash
# Time from exec to the nubo page painted, and the idle memory of the running program (UI
# process and web processes, RSS and PSS), over several runs, as a table.
#   bench/startup_memory.sh [runs] [build-dir]
# Needs a display with a compositor (tests/e2e/with-display gives one):
#   tests/e2e/with-display bench/startup_memory.sh 5 build/release
set -euo pipefail
runs=${1:-5}
build=${2:-build/release}
program=$build/src/tovalo
probe=$build/bench/first_paint
[ -x "$program" ] && [ -x "$probe" ] || { echo "build $build first (cmake --build --preset release)" >&2; exit 2; }

# A coloured desktop, so the bar's black is seen the moment it is painted. The probe pixel is
# inside the bar, just below the top edge at the middle of the screen.
xsetroot -solid '#336699'
width=$(xdpyinfo | awk '/dimensions:/ { split($2, d, "x"); print d[1] }')
px=$((width / 2)) py=4

kib() { awk -v k="$1" '/^'"$1"':/ { s += $2 } END { print s + 0 }' "${@:2}"; }

printf '%-4s %10s %10s %10s %10s %10s %10s %10s\n' run start_ms ui_rss ui_pss web_rss web_pss all_rss all_pss
for run in $(seq "$runs"); do
  rm -rf "$XDG_CONFIG_HOME/app.tovalo.bridge"
  read -r ms pid < <("$probe" "$px" "$py" 000000 10000 "$program")
  sleep 5  # let it settle into idle
  children=$(pgrep -P "$pid" || true)
  web=()
  for c in $children; do web+=("/proc/$c/smaps_rollup"); done
  ui_rss=$(kib Rss "/proc/$pid/smaps_rollup") ui_pss=$(kib Pss "/proc/$pid/smaps_rollup")
  web_rss=0 web_pss=0
  if ((${#web[@]})); then web_rss=$(kib Rss "${web[@]}") web_pss=$(kib Pss "${web[@]}"); fi
  printf '%-4s %10s %9sM %9sM %9sM %9sM %9sM %9sM\n' "$run" "$ms" \
    $((ui_rss / 1024)) $((ui_pss / 1024)) $((web_rss / 1024)) $((web_pss / 1024)) \
    $(((ui_rss + web_rss) / 1024)) $(((ui_pss + web_pss) / 1024))
  kill "$pid"; wait "$pid" 2>/dev/null || true
  sleep 1
done
