#!/usr/bin/env bash
# The real program's accounts.bin: a first start writes it owner-only and encrypted, holding a
# new ChatGPT host id, with the key in the user's data folder; a second start leaves it byte for
# byte; the data folder copied into another home starts signed out and keeps the copied file.
#   accounts_file.test.sh <tovalo> <artifacts-dir>   (run by with-display)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
program=$1 artifacts=$2
mkdir -p "$artifacts"

# Runs the program until its bar window is up, then ends it.
run_once() {
  "$program" >>"$artifacts/accounts_file.stdout" 2>>"$artifacts/accounts_file.stderr" &
  pid=$!
  wait_window 20 --onlyvisible --name '^Tovalo$' >/dev/null || fail "no bar window"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=
}

data=$XDG_CONFIG_HOME/app.tovalo.bridge
file=$data/accounts.bin
key=$XDG_DATA_HOME/app.tovalo.bridge/accounts.key

run_once
[ -s "$file" ] || fail "no accounts.bin after a first start"
[ "$(stat -c %a "$file")" = 600 ] || fail "accounts.bin is $(stat -c %a "$file"), not 600"
[ "$(head -c 4 "$file")" = TVB1 ] || fail "accounts.bin does not start as an encrypted blob"
! grep -qa 'host_id\|urn:uuid' "$file" || fail "accounts.bin holds readable text"
[ "$(stat -c %a "$key")" = 600 ] && [ "$(stat -c %s "$key")" = 32 ] || fail "the key file is not 32 bytes, 600"
[ "$(stat -c %a "$(dirname "$key")")" = 700 ] || fail "the key's folder is not 700"
sum=$(sha256sum "$file")

run_once
[ "$(sha256sum "$file")" = "$sum" ] || fail "a second start rewrote accounts.bin"

# Another home with only the data folder copied: no key there, so the file can't be opened.
make_work
other=$work
mkdir -p "$other/.config"
cp -a "$data" "$other/.config/"
HOME=$other XDG_CONFIG_HOME=$other/.config XDG_DATA_HOME=$other/.local/share run_once
grep -q "can't open $other/.config/app.tovalo.bridge/accounts.bin" "$artifacts/accounts_file.stderr" ||
  fail "no line about the unreadable file: $(cat "$artifacts/accounts_file.stderr")"
cmp -s "$file" "$other/.config/app.tovalo.bridge/accounts.bin.unreadable" ||
  fail "the copied accounts.bin was not kept as it was"
[ -s "$other/.config/app.tovalo.bridge/accounts.bin" ] || fail "no new accounts.bin in the other home"
echo PASS
