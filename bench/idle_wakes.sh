#!/usr/bin/env bash
# What wakes a resting bar: for the floor (/work/shared/floor/bare_bar_tuned.c, built on the spot)
# and each Tovalo binary given, started one after the other on one display with the pointer away
# from the bar, every thread of the process tree and of the X server that was switched in during
# WAKES_S seconds (60) after SETTLE_S (20) of rest: its process, name, context switches (voluntary
# plus involuntary: each is one time the thread ran and then stopped) and CPU time. Threads that
# didn't run are left out; a total line ends each program.
#   unshare -n bash -c 'ip link set lo up; tests/e2e/with-display bench/idle_wakes.sh \
#       [build-dir, default build/release] [other Tovalo binaries...]'
# FLOOR_DIR and FLOOR pick the floor's source as in side_by_side.sh.
set -euo pipefail
build=${1:-build/release}
shift $(($# > 1 ? 1 : $#))
settle=${SETTLE_S:-20}
window=${WAKES_S:-60}
floor_dir=${FLOOR_DIR:-/work/shared/floor}
floor_src=${FLOOR:-bare_bar_tuned.c}
probe=$build/bench/first_paint
[ -x "$build/src/tovalo" ] && [ -x "$probe" ] ||
  { echo "build tovalo and first_paint in $build first" >&2; exit 2; }
floor=$(mktemp /tmp/floor-bar.XXXXXX)
before=$(mktemp /tmp/idle-wakes.XXXXXX)
trap 'rm -f "$floor" "$before"' EXIT
# shellcheck disable=SC2046
cc -O2 "$floor_dir/$floor_src" $(pkg-config --cflags --libs webkit2gtk-4.1) -o "$floor"
programs=("floor=$floor" "tovalo=$build/src/tovalo")
n=0
for extra in "$@"; do n=$((n + 1)); programs+=("other$n=$extra"); done

xsetroot -solid '#336699'
read -r width height < <(xdpyinfo | awk '/dimensions:/ { split($2, d, "x"); print d[1], d[2] }')
xdotool mousemove 10 $((height - 10))
xserver=$(ss -xlpn | awk -v s="/tmp/.X11-unix/X${DISPLAY#:}" '$5 == s' | grep -o 'pid=[0-9]*' |
  head -1 | cut -d= -f2)
tree() { local p=$1; echo "$p"; for c in $(pgrep -P "$p" || true); do tree "$c"; done; }
# "process tid name switches ns" for every thread of the processes given.
threads() {
  local p t pname
  for p in "$@"; do
    pname=$(tr ' ' '_' <"/proc/$p/comm" 2>/dev/null) || continue
    for t in /proc/"$p"/task/*; do
      [ -r "$t/status" ] || continue
      local comm sw ns
      comm=$(tr ' ' '_' <"$t/comm" 2>/dev/null) || continue
      sw=$(awk '/^(non)?voluntary_ctxt_switches:/ { s += $2 } END { print s }' "$t/status" 2>/dev/null) || continue
      ns=$(cut -d' ' -f1 "$t/schedstat" 2>/dev/null) || continue
      echo "$pname ${t##*/} $comm $sw $ns"
    done
  done
}

for entry in "${programs[@]}"; do
  who=${entry%%=*} bin=${entry#*=}
  rm -rf "${XDG_CONFIG_HOME:?}"/app.tovalo.* 2>/dev/null || true
  read -r _ pid < <("$probe" $((width / 2)) 4 000000 15000 "$bin")
  sleep "$settle"
  mapfile -t procs < <(tree "$pid")
  threads "${procs[@]}" "$xserver" >"$before"
  sleep "$window"
  echo "$who: ${window} s after ${settle} s of rest"
  threads "${procs[@]}" "$xserver" | awk -v s="$window" '
    NR == FNR { sw[$2] = $4; ns[$2] = $5; next }
    {
      d = $4 - ($2 in sw ? sw[$2] : 0); c = $5 - ($2 in ns ? ns[$2] : 0)
      if (d <= 0) next
      printf "  %-16s %-18s %6d wakes %8.2f/s %9.3f ms\n", $1, $3, d, d / s, c / 1e6
      total += d; cpu += c
    }
    END { printf "  %-35s %6d wakes %8.2f/s %9.3f ms\n", "total", total, total / s, cpu / 1e6 }
  ' "$before" -
  kill "$pid"; wait "$pid" 2>/dev/null || true
  # The next program starts once this one's tree has gone.
  for p in "${procs[@]}"; do while kill -0 "$p" 2>/dev/null; do sleep 0.2; done; done
done
