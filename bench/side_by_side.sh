#!/usr/bin/env bash
# Tovalo against the floor of its stack (a bare WebKitGTK bar given the process knobs Tovalo
# applies, ../shared/floor/bare_bar_tuned.c), run alternately on one display so that the
# machine's noise falls on both: exec -> bar painted, PSS of the process tree after 5 s idle, and
# idle CPU of the tree plus the X server it wakes, with the pointer away from the bar, from 5 s
# after the paint and again once the start's work has settled (a first run's welcome, the
# collection of the start's garbage). Then the
# bar watcher's thread and the tree with the pointer resting at the top edge (Tovalo binaries
# only). Then, the same way, the CPU and the frames while media plays with the bar closed, against
# the floor's bar drawing the visualizer with the pages' own style sheet (bench/bare_animation.c),
# and with a countdown running in the closed bar against the floor's bar drawing a clock set once
# a second. Prints each run, then the medians and the ratios to the floor; then the spring's
# frames at scale 1 and 2, what opening and closing the Settings window leaves behind, and the
# hover latency.
#   unshare -n bash -c 'ip link set lo up; tests/e2e/with-display bench/side_by_side.sh \
#       [runs, default 3] [build-dir, default build/release] [other Tovalo binaries...]'
# Later starts are measured (FRESH=1 measures first starts). IDLE_S (default 30) sets the idle
# windows, REST_AFTER_S (40) when after the paint the second one starts, PLAYING_S (20) the
# playing one, TIMER_S (20) the countdown's, EDGE_S (20) the one with the pointer resting at the
# top edge; FLOOR_DIR where the floor's source is, FLOOR (bare_bar_tuned.c) which; HOVER_TRIALS
# (default 60) the hover-latency trials each way, 0 to leave them out; SPRING_RUNS (5) the
# spring's, 0 likewise.
set -euo pipefail
runs=${1:-3}
build=${2:-build/release}
shift $(($# > 2 ? 2 : $#))
idle=${IDLE_S:-30}
rest_after=${REST_AFTER_S:-40}
playing_s=${PLAYING_S:-20}
timer_s=${TIMER_S:-20}
edge_s=${EDGE_S:-20}
floor_dir=${FLOOR_DIR:-/work/shared/floor}
floor_src=${FLOOR:-bare_bar_tuned.c}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib.sh
. "$here/lib.sh"
probe=$build/bench/first_paint
player=$build/bench/bench_player
frames=$build/bench/frame_rate
spring=$build/bench/spring_frames
spring_runs=${SPRING_RUNS:-5}
hover=$build/bench/hover_latency
hover_trials=${HOVER_TRIALS:-60}
[ -x "$build/src/tovalo" ] && [ -x "$probe" ] ||
  { echo "build tovalo and first_paint in $build first" >&2; exit 2; }
[ "$hover_trials" = 0 ] || [ -x "$hover" ] ||
  { echo "build hover_latency in $build first (or HOVER_TRIALS=0)" >&2; exit 2; }
[ -x "$player" ] && [ -x "$frames" ] || { echo "build bench_player and frame_rate in $build first" >&2; exit 2; }
[ "$spring_runs" = 0 ] || [ -x "$spring" ] ||
  { echo "build spring_frames in $build first (or SPRING_RUNS=0)" >&2; exit 2; }
floor=$(mktemp /tmp/floor-bar.XXXXXX)
animated=$(mktemp /tmp/floor-animation.XXXXXX)
trap 'rm -f "$floor" "$animated"' EXIT
# shellcheck disable=SC2046
cc -O2 "$floor_dir/$floor_src" $(pkg-config --cflags --libs webkit2gtk-4.1) -o "$floor"
# shellcheck disable=SC2046
cc -O2 "$here/bare_animation.c" $(pkg-config --cflags --libs webkit2gtk-4.1) -o "$animated"

programs=("floor=$floor" "tovalo=$build/src/tovalo")
add_other_programs "$@"

xsetroot -solid '#336699'
read -r width height < <(xdpyinfo | awk '/dimensions:/ { split($2, d, "x"); print d[1], d[2] }')
xdotool mousemove 10 $((height - 10))
# The X server is whoever listens on the display's socket.
xserver=$(ss -xlpn | awk -v s="/tmp/.X11-unix/X${DISPLAY#:}" '$5 == s' | grep -o 'pid=[0-9]*' |
  head -1 | cut -d= -f2)
start() { probe_start "$probe" $((width / 2)) 4 "$1"; }
# One field of smaps_rollup summed over the tree, in MiB (default Pss).
pss() {
  local s=0 field=${2:-Pss}
  for p in $(tree "$1"); do
    s=$((s + $(awk -v f="$field:" '$1 == f { print $2 }' "/proc/$p/smaps_rollup" 2>/dev/null || echo 0)))
  done
  awk -v k="$s" 'BEGIN { printf "%.1f", k / 1024 }'
}
# Private memory (clean and dirty) of the tree, in MiB: steadier than PSS, which moves with
# whatever else on the machine maps the same libraries.
private() { awk -v a="$(pss "$1" Private_Clean)" -v b="$(pss "$1" Private_Dirty)" 'BEGIN { printf "%.1f", a + b }'; }
# Nanoseconds on a CPU of every thread of the processes given, one "tid ns" line each (finer
# than the clock ticks of /proc/PID/stat, which round a quiet program's 30 s down to nothing).
cpu_ns() {
  local p t
  for p in "$@"; do
    for t in /proc/"$p"/task/*; do
      # A thread that ends meanwhile is skipped, not an error that ends the script.
      if [ -r "$t/schedstat" ]; then echo "${t##*/} $(cut -d' ' -f1 "$t/schedstat" 2>/dev/null)"; fi
    done
  done
}
# What the threads used between two cpu_ns listings; threads that ended meanwhile are lost,
# those that started count whole.
used_ns() { awk 'NR == FNR { before[$1] = $2; next } { s += $2 - before[$1] } END { printf "%.0f", s }' "$1" "$2"; }
percent() { awk -v d="$1" -v s="$idle" 'BEGIN { printf "%.3f", 100 * d / 1e9 / s }'; }

results=$(mktemp /tmp/side-by-side.XXXXXX)
trap 'rm -f "$floor" "$animated" "$results" "$results".[tx][01] "$results".playing "$results".timer "$results".edge' EXIT
# A first start sets up its folders and shows the bar's one-time hint, a card whose transitions
# leave the web process 13-19 MiB more than the bar at rest when the figures are taken: the
# measured starts are later ones, after one unmeasured start of each program (FRESH=1 measures
# first starts instead).
forget
if [ "${FRESH:-}" != 1 ]; then
  for entry in "${programs[@]:1}"; do
    read -r _ pid < <(start "${entry#*=}")
    sleep 6
    stop_tree "$pid"
  done
fi
printf '%-8s %-4s %9s %9s %9s %9s %9s\n' who run start_ms pss_mib cpu_tree% cpu+X% rest+X%
for run in $(seq "$runs"); do
  for entry in "${programs[@]}"; do
    who=${entry%%=*} bin=${entry#*=}
    [ "${FRESH:-}" != 1 ] || forget
    read -r ms pid < <(start "$bin")
    sleep 5
    m=$(pss "$pid")
    mapfile -t procs < <(tree "$pid")
    cpu_ns "${procs[@]}" >"$results.t0"; cpu_ns "$xserver" >"$results.x0"
    sleep "$idle"
    cpu_ns "${procs[@]}" >"$results.t1"; cpu_ns "$xserver" >"$results.x1"
    tree_ns=$(used_ns "$results.t0" "$results.t1") x_ns=$(used_ns "$results.x0" "$results.x1")
    cpu=$(percent "$tree_ns") all=$(percent $((tree_ns + x_ns)))
    sleep $((rest_after > 5 + idle ? rest_after - 5 - idle : 0))
    cpu_ns "${procs[@]}" >"$results.t0"; cpu_ns "$xserver" >"$results.x0"
    sleep "$idle"
    cpu_ns "${procs[@]}" >"$results.t1"; cpu_ns "$xserver" >"$results.x1"
    rest=$(percent $(($(used_ns "$results.t0" "$results.t1") + $(used_ns "$results.x0" "$results.x1"))))
    printf '%-8s %-4s %9s %9s %9s %9s %9s\n' "$who" "$run" "$ms" "$m" "$cpu" "$all" "$rest" |
      tee -a "$results"
    stop_tree "$pid"
  done
done

echo
echo "medians, and the ratio to the floor (the machine is shared: read the ratios, not the figures)"
awk "$median_awk"'
  { rows++; name[rows] = $1; for (c = 3; c <= 7; c++) cell[rows, c] = $c; if (!($1 in seen)) { seen[$1] = 1; order[++kinds] = $1 } }
  END {
    printf "%-8s %16s %16s %16s %16s %16s\n", "who", "start_ms", "pss_mib", "cpu_tree%", "cpu+X%", "rest+X%"
    for (k = 1; k <= kinds; k++) {
      w = order[k]; line = sprintf("%-8s", w)
      for (c = 3; c <= 7; c++) {
        m = median(w, c); f = median("floor", c)
        line = line sprintf(" %8.3f (%5.2fx)", m, f > 0 ? m / f : 0)
      }
      print line
    }
  }' "$results"

# The pointer resting at the top edge, the bar open: what the bar watcher ("tovalo-bar") costs
# with nothing moving, beside the whole tree with the X server, for each Tovalo binary in turn.
echo
echo "pointer resting at the top edge, bar open, ${edge_s} s: the watcher thread, the tree with the X server"
printf '%-8s %-4s %9s %9s\n' who run watcher% cpu+X%
for run in $(seq "$runs"); do
  for entry in "${programs[@]:1}"; do
    who=${entry%%=*} bin=${entry#*=}
    read -r _ pid < <(start "$bin")
    sleep 3
    xdotool mousemove $((width / 2)) 0
    sleep 3  # the bar has opened
    mapfile -t procs < <(tree "$pid")
    watcher=$(grep -l '^tovalo-bar$' /proc/"$pid"/task/*/comm | head -1 | cut -d/ -f5)
    cpu_ns "${procs[@]}" >"$results.t0"; cpu_ns "$xserver" >"$results.x0"
    sleep "$edge_s"
    cpu_ns "${procs[@]}" >"$results.t1"; cpu_ns "$xserver" >"$results.x1"
    tree_ns=$(used_ns "$results.t0" "$results.t1") x_ns=$(used_ns "$results.x0" "$results.x1")
    w_ns=$(awk -v t="$watcher" 'NR == FNR { if ($1 == t) b = $2; next } $1 == t { print $2 - b }' \
      "$results.t0" "$results.t1")
    printf '%-8s %-4s %9s %9s\n' "$who" "$run" "$(idle=$edge_s percent "${w_ns:-0}")" \
      "$(idle=$edge_s percent $((tree_ns + x_ns)))" | tee -a "$results.edge"
    xdotool mousemove 10 $((height - 10))
    stop_tree "$pid"
  done
done
awk "$median_awk"'
  { rows++; name[rows] = $1; for (c = 3; c <= 4; c++) cell[rows, c] = $c; if (!($1 in seen)) { seen[$1] = 1; order[++kinds] = $1 } }
  END {
    printf "%-8s %16s %16s\n", "who", "watcher%", "cpu+X%"
    for (k = 1; k <= kinds; k++) printf "%-8s %16.3f %16.3f\n", order[k], median(order[k], 3), median(order[k], 4)
  }' "$results.edge"

# While media plays, the bar closed: the floor's bar draws the visualizer with the pages' style
# sheet; Tovalo shows its media view for the bench's player. The tree's CPU with the X server's,
# and the frames the window shows.
echo
echo "media playing, bar closed, ${playing_s} s: CPU of the tree with the X server, frames a second"
printf '%-8s %-4s %9s %9s %9s\n' who run cpu_tree% cpu+X% frames/s
playing_cpu() {  # pid window-name [seconds]
  local procs seconds=${3:-$playing_s}
  mapfile -t procs < <(tree "$1")
  cpu_ns "${procs[@]}" >"$results.t0"; cpu_ns "$xserver" >"$results.x0"
  local shown
  shown=$("$frames" "$2" "$seconds" | awk '{ print $1 }')
  cpu_ns "${procs[@]}" >"$results.t1"; cpu_ns "$xserver" >"$results.x1"
  local tree_ns x_ns
  tree_ns=$(used_ns "$results.t0" "$results.t1") x_ns=$(used_ns "$results.x0" "$results.x1")
  echo "$(idle=$seconds percent "$tree_ns") $(idle=$seconds percent $((tree_ns + x_ns))) $shown"
}
"$player" Playing &
player_pid=$!
for run in $(seq "$runs"); do
  "$animated" visualizer "$here/../web/src/nubo/tiles.css" >/dev/null 2>&1 &
  pid=$!
  sleep 5
  read -r cpu all shown < <(playing_cpu "$pid" "bare animation")
  printf '%-8s %-4s %9s %9s %9s\n' floor "$run" "$cpu" "$all" "$shown" | tee -a "$results.playing"
  stop_tree "$pid"
  for entry in "${programs[@]:1}"; do
    who=${entry%%=*} bin=${entry#*=}
    read -r _ pid < <(start "$bin")
    # The media view has taken the bar's place, its first animations done.
    sleep 5
    read -r cpu all shown < <(playing_cpu "$pid" Tovalo)
    printf '%-8s %-4s %9s %9s %9s\n' "$who" "$run" "$cpu" "$all" "$shown" | tee -a "$results.playing"
    stop_tree "$pid"
  done
done
kill "$player_pid"; wait "$player_pid" 2>/dev/null || true
# The medians of a file of "who run cpu_tree% cpu+X% frames/s" rows, with their ratio to the
# floor's.
ratios_awk='
  { rows++; name[rows] = $1; for (c = 3; c <= 5; c++) cell[rows, c] = $c; if (!($1 in seen)) { seen[$1] = 1; order[++kinds] = $1 } }
  END {
    printf "%-8s %16s %16s %16s\n", "who", "cpu_tree%", "cpu+X%", "frames/s"
    for (k = 1; k <= kinds; k++) {
      w = order[k]; line = sprintf("%-8s", w)
      for (c = 3; c <= 5; c++) {
        m = median(w, c); f = median("floor", c)
        line = line sprintf(" %8.3f (%5.2fx)", m, f > 0 ? m / f : 0)
      }
      print line
    }
  }'
awk "$median_awk$ratios_awk" "$results.playing"

# A countdown running, the bar closed: the floor's bar draws a clock a script sets once a second
# (bare_animation's clock mode); Tovalo shows its compact timer view, the countdown started
# through its panel as a person starts it (the 720 x 340 window centred at the top: the panel's
# Timer tab, its default five minutes, Start) and the pointer taken away so the bar closes. No
# media plays here. The same figures as above.
echo
echo "timer running, bar closed, ${timer_s} s: CPU of the tree with the X server, frames a second"
printf '%-8s %-4s %9s %9s %9s\n' who run cpu_tree% cpu+X% frames/s
# The colour of one pixel of the screen, as RRGGBB.
pixel() { import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-F]\{6\}' | head -1 | cut -c2-; }
# Polls a command for at most the seconds given (a loaded machine takes many times a quiet one's).
within() {
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.2
  done
}
centre=$((width / 2))
panel_open() { xdotool mousemove "$centre" 2 mousemove "$centre" 1; [ "$(pixel "$centre" 290)" = 000000 ]; }
five_chosen() { [ "$(pixel $((centre + 100)) 163)" = F2F2F2 ]; }
closed() { [ "$(pixel "$centre" 290)" != 000000 ]; }
# The countdown's clock in the closed bar: its text near white, right of the bar's centre.
clock_shown() {
  local shot
  shot=$(import -window root -crop "150x32+$centre+0" -depth 8 txt:- 2>/dev/null) &&
    grep -q '#F[0-9A-F]F[0-9A-F]F[0-9A-F]' <<<"$shot"
}
start_timer() {
  within 60 panel_open || { echo "the bar didn't open" >&2; return 1; }
  xdotool mousemove "$centre" 150 mousemove $((centre - 239)) 28 click 1
  within 30 five_chosen || { echo "no Timer tab" >&2; return 1; }
  xdotool mousemove $((centre - 227)) 265 click 1
  xdotool mousemove 10 $((height - 10))
  within 30 closed || { echo "the bar didn't close" >&2; return 1; }
  within 30 clock_shown || { echo "no countdown in the closed bar" >&2; return 1; }
}
for run in $(seq "$runs"); do
  "$animated" clock "$here/../web/src/nubo/compact/compact.css" >/dev/null 2>&1 &
  pid=$!
  sleep 5
  read -r cpu all shown < <(playing_cpu "$pid" "bare animation" "$timer_s")
  printf '%-8s %-4s %9s %9s %9s\n' floor "$run" "$cpu" "$all" "$shown" | tee -a "$results.timer"
  stop_tree "$pid"
  for entry in "${programs[@]:1}"; do
    who=${entry%%=*} bin=${entry#*=}
    forget
    read -r _ pid < <(start "$bin")
    sleep 3
    if start_timer; then
      # The cross-fade into the compact view is over.
      sleep 2
      read -r cpu all shown < <(playing_cpu "$pid" Tovalo "$timer_s")
      printf '%-8s %-4s %9s %9s %9s\n' "$who" "$run" "$cpu" "$all" "$shown" | tee -a "$results.timer"
    fi
    xdotool mousemove 10 $((height - 10))
    stop_tree "$pid"
  done
done
awk "$median_awk$ratios_awk" "$results.timer"

# The opening spring, at scale 1 and 2 (GDK_SCALE, as a HiDPI desktop sets it).
if [ "$spring_runs" != 0 ]; then
  for scale in 1 2; do
    echo
    echo "the spring's frames at scale $scale ($spring_runs runs each)"
    for entry in "${programs[@]:1}"; do
      who=${entry%%=*} bin=${entry#*=}
      GDK_SCALE=$scale "$bin" >/dev/null 2>&1 &
      pid=$!
      sleep 8
      printf '%-8s %s\n' "$who" "$("$spring" "$spring_runs" | tail -1)"
      stop_tree "$pid"
    done
  done
fi

# The Settings window opened (a second start hands over to the running copy) and closed (as the
# window manager closes it): what the tree keeps afterwards.
echo
echo "Settings window opened and closed, MiB of the tree (private, PSS): before, open, after"
forget
read -r _ pid < <(start "$build/src/tovalo")
sleep 8
before="$(private "$pid") $(pss "$pid")"
"$build/src/tovalo" 2>/dev/null
settings=
for _ in $(seq 100); do
  settings=$(xdotool search --onlyvisible --name '^Tovalo Settings$' 2>/dev/null | head -1) && [ -n "$settings" ] && break
  sleep 0.1
done
sleep 5
open="$(private "$pid") $(pss "$pid")"
xdotool windowactivate --sync "$settings" >/dev/null 2>&1 || true
sleep 0.5
xdotool key alt+F4
sleep 8
after="$(private "$pid") $(pss "$pid")"
stop_tree "$pid"
awk -v b="$before" -v o="$open" -v a="$after" 'BEGIN {
  split(b, B, " "); split(o, O, " "); split(a, A, " ")
  printf "private %6.1f %6.1f %6.1f  (%+.1f stays)\n", B[1], O[1], A[1], A[1] - B[1]
  printf "pss     %6.1f %6.1f %6.1f  (%+.1f stays)\n", B[2], O[2], A[2], A[2] - B[2]
}'

if [ "$hover_trials" != 0 ]; then
  echo
  echo "hover latency: XTEST motion into the bar's edge -> nubo:hover ($hover_trials trials each way)"
  "$hover" "$hover_trials"
fi
