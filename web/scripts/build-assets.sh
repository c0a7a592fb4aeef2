#!/usr/bin/env bash
# Builds the pages into <dist> and embeds them, in storage order, into <out.cpp>.
#   build-assets.sh <embed_assets> <dist> <out.cpp> <injected-script.js>...
set -euo pipefail
embed=$1 dist=$2 out=$3
shift 3
web=$(cd "$(dirname "$0")/.." && pwd)
cd "$web"
TOVALO_DIST=$dist npx --no-install tsc --noEmit
# Each build has its own output folder, so builds running side by side (a test building its own
# program while the page tests build theirs) need not wait on the project-wide lock.
TOVALO_DIST=$dist npx --no-install vite build --bypass-lock --logLevel warn
# Taken whole first: a failure inside a process substitution would not stop the script.
order=$(node scripts/asset-order.mjs "$dist")
mapfile -t paths <<<"$order"
"$embed" assets "$out" "$dist" "${paths[@]}" -- "$@"
