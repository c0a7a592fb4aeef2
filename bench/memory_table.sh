#!/usr/bin/env bash
# Where the memory of a bar at rest goes: starts each program given (Tovalo or the floor) on the
# display, waits WAIT_S seconds (5), and prints, per process of its tree (by name) and per kind of
# mapping, its PSS and private memory in MiB (/proc/PID/smaps), then the same for the others
# given, alternately, RUNS times (1), medians when more.
#   tests/e2e/with-display bench/memory_table.sh build/release/bench/first_paint PROGRAM...
# Kinds: heap (the main thread's malloc heap), anon (other anonymous mappings: glibc's per-thread
# arenas, JavaScriptCore's and WebKit's own heaps, large buffers), stack (found by the guard page
# before it), shm (memfd and SysV shared memory), gpu (/dev/dri, Mesa's memfds), libs, fonts,
# files (other mapped files, the program's binary among them), other.
# Each program is started once first, unmeasured, from an empty data folder, and the measured
# starts keep what it left: a first start shows the bar's one-time hint card, whose transitions
# leave 13-19 MiB more in the web process than the bar at rest. FRESH=1 starts each from an empty
# folder instead, as a first start.
set -euo pipefail
probe=$1
shift
wait_s=${WAIT_S:-5}
runs=${RUNS:-1}
read -r width _ < <(xdpyinfo | awk '/dimensions:/ { split($2, d, "x"); print d[1], d[2] }')
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib.sh
. "$here/lib.sh"
out=$(mktemp /tmp/memory-table.XXXXXX)
trap 'rm -f "$out"' EXIT
# One "who run process kind pss_kib private_kib" line per process and kind.
classify() {  # who run pid
  local p
  for p in $(tree "$3"); do
    awk -v who="$1" -v run="$2" -v proc="$(cat /proc/"$p"/comm)" '
      # A mapping line: "start-end perms offset dev inode [name]"
      /^[0-9a-f]+-[0-9a-f]+ / {
        perms = $2; name = $6
        for (i = 7; i <= NF; i++) name = name " " $i
        if (name == "[heap]") kind = "heap"
        else if (name ~ /^\[stack/) kind = "stack"
        else if (name ~ /^\/dev\/dri|llvmpipe|^\/memfd:mesa/) kind = "gpu"
        else if (name ~ /^\/memfd:|^\/dev\/shm|SYSV/) kind = "shm"
        else if (name ~ /\.so(\.|$)/) kind = "libs"
        else if (name ~ /fonts|\.ttf|\.otf|\.pcf/) kind = "fonts"
        else if (name ~ /^\//) kind = "files"
        else if (name == "" && prev_guard) kind = "stack"
        else if (name == "") kind = "anon"
        else kind = "other"
        next
      }
      # A thread stack follows its guard page: a small mapping with no permissions.
      $1 == "Size:" { prev_guard = (name == "" && perms == "---p" && $2 <= 64) }
      $1 == "Pss:" { pss[kind] += $2 }
      $1 == "Private_Clean:" || $1 == "Private_Dirty:" { priv[kind] += $2 }
      END { for (k in pss) printf "%s %s %s %s %d %d\n", who, run, proc, k, pss[k], priv[k] }
    ' /proc/"$p"/smaps 2>/dev/null || true
  done
}
forget
if [ "${FRESH:-}" != 1 ]; then
  for bin in "$@"; do
    read -r _ pid < <(probe_start "$probe" $((width / 2)) 4 "$bin")
    sleep "$wait_s"
    stop_tree "$pid"
  done
fi
for run in $(seq "$runs"); do
  n=0
  for bin in "$@"; do
    n=$((n + 1))
    [ "${FRESH:-}" != 1 ] || forget
    read -r _ pid < <(probe_start "$probe" $((width / 2)) 4 "$bin")
    sleep "$wait_s"
    classify "p$n" "$run" "$pid" >>"$out"
    echo "p$n threads: $(for p in $(tree "$pid"); do printf '%s=%s ' "$(cat /proc/"$p"/comm)" \
      "$(find /proc/"$p"/task -mindepth 1 -maxdepth 1 | wc -l)"; done)" >&2
    stop_tree "$pid"
  done
done
n=0
for bin in "$@"; do n=$((n + 1)); echo "p$n = $bin"; done
# Medians over the runs of each who/process/kind; then the totals.
awk '
  { key = $1 " " $3 " " $4; k[key] = 1; n[key]++; p[key, n[key]] = $5; q[key, n[key]] = $6 }
  function med(a, key, c,   i, j, t, v) {
    for (i = 1; i <= c; i++) v[i] = a[key, i]
    for (i = 1; i <= c; i++) for (j = i + 1; j <= c; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
    return c % 2 ? v[(c + 1) / 2] : (v[c / 2] + v[c / 2 + 1]) / 2
  }
  END {
    for (key in k) {
      split(key, f, " "); mp = med(p, key, n[key]); mq = med(q, key, n[key])
      printf "%-4s %-22s %-6s %8.1f %8.1f\n", f[1], f[2], f[3], mp / 1024, mq / 1024
      tp[f[1] " " f[2]] += mp; tq[f[1] " " f[2]] += mq; wp[f[1]] += mp; wq[f[1]] += mq
    }
    for (key in tp) { split(key, f, " "); printf "%-4s %-22s %-6s %8.1f %8.1f\n", f[1], f[2], "ALL", tp[key] / 1024, tq[key] / 1024 }
    for (w in wp) printf "%-4s %-22s %-6s %8.1f %8.1f\n", w, "TREE", "ALL", wp[w] / 1024, wq[w] / 1024
  }' "$out" | sort -k1,1 -k2,2 -k4,4nr | awk 'BEGIN { printf "%-4s %-22s %-6s %8s %8s\n", "who", "process", "kind", "pss", "private" } { print }'
