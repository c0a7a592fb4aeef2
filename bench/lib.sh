# What the side-by-side scripts share; sourced, not run.

# Appends "otherN=<binary>" to `programs` for each further Tovalo binary given, to alternate with.
add_other_programs() {
  local n=0 extra
  for extra in "$@"; do n=$((n + 1)); programs+=("other$n=$extra"); done
}

# An awk function: the median of column `col` over the rows named `who` (arrays rows, name, cell).
median_awk='
  function median(who, col,   n, i, j, t, v) {
    n = 0
    for (i = 1; i <= rows; i++) if (name[i] == who) v[++n] = cell[i, col]
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
  }
'

# Removes what Tovalo keeps between starts (its settings, the hint already shown, its key file),
# so that the next start is a first start.
forget() {
  rm -rf "${XDG_CONFIG_HOME:?}"/app.tovalo.* "${XDG_DATA_HOME:-/nonexistent}"/app.tovalo.* \
    2>/dev/null || true
}

# A process and everything below it, one pid a line.
tree() { local p=$1; echo "$p"; for c in $(pgrep -P "$p" || true); do tree "$c"; done; }

# Ends a program started by the script and waits until its whole tree has gone (web processes
# outlive the UI process by a moment), so the next program's start isn't measured against the
# last one's bar still on the screen. Bounded: a tree still there after 30 s is killed.
stop_tree() {
  local pid=$1 p left procs
  mapfile -t procs < <(tree "$pid")
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  for _ in $(seq 300); do
    left=0
    for p in "${procs[@]}"; do [ -e "/proc/$p" ] && left=1; done
    [ "$left" = 0 ] && return 0
    sleep 0.1
  done
  kill -KILL "${procs[@]}" 2>/dev/null || true
}

# exec -> bar painted with first_paint: prints "ms pid". On a loaded machine the compositor may
# still show the last program's bar for a moment after its tree has gone, which the probe
# refuses: it is asked again.
probe_start() {  # probe x y program
  local try
  for try in 1 2 3 4 5; do
    "$1" "$2" "$3" 000000 15000 "$4" && return 0
    sleep 2
  done
  return 1
}
