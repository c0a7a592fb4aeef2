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
