#!/usr/bin/env bash
# The whole program's CPU use with the bar idle and the pointer away from it: user plus system
# time of the UI process (the watcher thread among its threads) and of its web processes over a
# window of seconds, as a percentage of one core, with the UI process's busiest threads.
#   tests/e2e/with-display bench/watcher_idle.sh [seconds, default 60] [build-dir]
set -euo pipefail
seconds=${1:-60}
build=${2:-build/release}
program=$build/src/tovalo
[ -x "$program" ] || { echo "build $build first (cmake --build --preset release)" >&2; exit 2; }
hz=$(getconf CLK_TCK)

# utime + stime in clock ticks of the /proc stat files given; fields counted after "(comm) ".
cpu() {
  local total=0 f
  for file in "$@"; do
    [ -r "$file" ] || continue
    read -r -a f < <(sed 's/.*) //' "$file")
    total=$((total + f[11] + f[12]))
  done
  echo "$total"
}
percent() { awk -v t="$1" -v hz="$hz" -v s="$seconds" 'BEGIN { printf "%.3f", 100 * t / hz / s }'; }

"$program" 2>/dev/null &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT
for _ in $(seq 300); do
  xdotool search --onlyvisible --name '^Tovalo$' >/dev/null 2>&1 && break
  sleep 0.1
done
read -r width height < <(xdpyinfo | awk '/dimensions:/ { split($2, d, "x"); print d[1], d[2] }')
xdotool mousemove 10 $((height - 10))
sleep 5  # the page loads and settles into idle

web=$(pgrep -P "$pid" | tr '\n' ' ')
stats() { for p in $web; do echo "/proc/$p/stat"; done; }
threads_before=$(for t in /proc/"$pid"/task/*; do echo "${t##*/} $(cpu "$t/stat")"; done)
ui0=$(cpu "/proc/$pid/stat") web0=$(cpu $(stats))
sleep "$seconds"
ui1=$(cpu "/proc/$pid/stat") web1=$(cpu $(stats))

printf '%-8s %10s %10s %10s\n' seconds ui_% web_% all_%
printf '%-8s %10s %10s %10s\n' "$seconds" "$(percent $((ui1 - ui0)))" "$(percent $((web1 - web0)))" \
  "$(percent $((ui1 - ui0 + web1 - web0)))"
threads=$(while read -r tid before; do
  [ -r "/proc/$pid/task/$tid/stat" ] || continue
  after=$(cpu "/proc/$pid/task/$tid/stat")
  echo "$tid $(cat "/proc/$pid/task/$tid/comm") $(percent $((after - before)))"
done <<<"$threads_before" | sort -k3 -g -r)
echo "the watcher thread (tid, name, % of one core): $(grep ' tovalo-bar ' <<<"$threads" || echo none)"
echo "the busiest UI threads:"
head -n 4 <<<"$threads"
