#!/usr/bin/env bash
# The hooks that "Install Claude Code hook" writes, run the way Claude Code runs them: the
# permission hook's request posted with curl, the completion hooks' commands by the shell with the
# hook's input on their standard input. Each tool that ends withdraws one request, so identical
# requests of two sub-agents stay until their own tools have run, and a sub-agent's id picks its
# own; the completion commands never put the token on a command line; and with the program gone
# they print nothing and succeed, so Claude Code has nothing to report on every tool call.
#   claude_hooks.test.sh <tovalo> <artifacts-dir>   (run by with-display)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
program=$1 artifacts=$2
mkdir -p "$artifacts"
make_work

health() { [ "$(curl -sS --max-time 5 http://127.0.0.1:47823/health)" = ok ]; }
! curl -sS --max-time 5 -o /dev/null http://127.0.0.1:47823/health 2>/dev/null ||
  fail "another program already listens on 127.0.0.1:47823"

"$program" >"$artifacts/$e2e_name.stdout" 2>"$artifacts/$e2e_name.stderr" &
pid=$!
token_file=$XDG_CONFIG_HOME/app.tovalo.bridge/claude-hook-token
within 20 test -s "$token_file" || fail "no token file at $token_file"
token=$(cat "$token_file")
within 20 health || fail "GET /health never answered ok"

settings=$HOME/.claude/settings.json
tray_click "Install Claude Code hook"
within 20 grep -q PostToolUseFailure "$settings" || fail "the hooks were never written to $settings"
# The command of the event's one group of ours.
hook_command() {  # event
  python3 -c 'import json, sys
print(json.load(open(sys.argv[1]))["hooks"][sys.argv[2]][0]["hooks"][0]["command"])' "$settings" "$1"
}
done_command=$(hook_command PostToolUse)
[ "$(hook_command PostToolUseFailure)" = "$done_command" ] || fail "the two completion hooks differ"
[[ $done_command != *"$token"* ]] || fail "the completion command holds the token"

# ---- identical requests: one withdrawn per tool that ends ----

session=4c1f0f2e-8d2a-4f5e-9b1a-2f6a7c3e9d10
body() {  # event, agent member or nothing
  cat <<EOF
{"session_id":"$session","transcript_path":"$HOME/.claude/projects/p/$session.jsonl",
 "cwd":"/home/dev/shop","permission_mode":"default","hook_event_name":"$1",$2
 "tool_name":"Bash","tool_input":{"command":"npm run build","description":"Build"}}
EOF
}
# Posts as the permission hook does, in the background; its pid goes to requests[$1].
declare -A requests
ask() {  # name, agent member
  curl -sS --max-time 120 -o "$work/$1.body" -w '%{http_code}' \
    -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
    --data-binary "$(body PermissionRequest "$2")" http://127.0.0.1:47823/claude/permission \
    >"$work/$1.head" &
  requests[$1]=$!
  helpers+=("$!")
}
waiting() { kill -0 "${requests[$1]}" 2>/dev/null; }
released() { ! waiting "$1"; }
# Runs a completion hook as Claude Code does: the shell, the hook's input on standard input.
tool_done() {  # agent member
  local out
  out=$(body PostToolUse "$1" | sh -c "$done_command" 2>&1) || fail "the completion hook failed"
  [ -z "$out" ] || fail "the completion hook printed: $out"
}
# Both requests wait once the broker holds that many connections on which bytes have arrived and
# all of them have been read (the entry is made as soon as the body is read).
read_in() {  # count
  [ "$(ss -Htni state established '( sport = :47823 )' | awk '
    /bytes_received:/ { match($0, /bytes_received:[0-9]+/); got = substr($0, RSTART + 15, RLENGTH - 15) + 0
                        if (queue == 0 && got > 0) n++; next }
    { queue = $1 + 0 }
    END { print n + 0 }')" = "$1" ]
}

ask first ''
ask second ''
within 20 read_in 2 || fail "the broker never read both requests"
waiting first && waiting second || fail "a request was answered before any tool ran"
tool_done ''
within 10 bash -c "! kill -0 ${requests[first]} 2>/dev/null || ! kill -0 ${requests[second]} 2>/dev/null" ||
  fail "the tool that ended withdrew no request"
# A request withdrawn with it would have been released at the same moment; nothing shows that
# one wasn't, so a bounded window to watch for it.
sleep 1
if waiting first; then left=first gone=second; elif waiting second; then left=second gone=first; else
  fail "one tool that ended withdrew both identical requests"
fi
[ "$(cat "$work/$gone.head")" = 200 ] && [ ! -s "$work/$gone.body" ] ||
  fail "the withdrawn request got '$(cat "$work/$gone.head")' '$(cat "$work/$gone.body")'"
tool_done ''
within 10 released "$left" || fail "the second tool that ended left its request waiting"

# ---- sub-agents: the agent's id picks its own request ----

ask agent_a '"agent_id":"a1b2","agent_type":"general-purpose",'
ask agent_b '"agent_id":"c3d4","agent_type":"general-purpose",'
within 20 read_in 2 || fail "the broker never read both sub-agents' requests"
tool_done '"agent_id":"c3d4","agent_type":"general-purpose",'
within 10 released agent_b || fail "sub-agent c3d4's tool left its request waiting"
# As above: a bounded window in which a wrongly withdrawn request would have been released.
sleep 1
waiting agent_a || fail "sub-agent c3d4's tool withdrew sub-agent a1b2's request"
tool_done '"agent_id":"a1b2","agent_type":"general-purpose",'
within 10 released agent_a || fail "sub-agent a1b2's tool left its request waiting"

# ---- the program gone: silent, quick, and the token never on a command line ----

tray_click "Quit Tovalo"
end_program
[ "$exit_code" = 0 ] || fail "the program ended with exit code $exit_code"

for shell in sh bash; do
  start=$SECONDS
  out=$(body PostToolUse '' | "$shell" -c "$done_command" 2>&1) || fail "$shell: the completion hook failed with nobody listening"
  [ -z "$out" ] || fail "$shell: the completion hook printed with nobody listening: $out"
  [ $((SECONDS - start)) -le 5 ] || fail "$shell: the completion hook took $((SECONDS - start)) s with nobody listening"
done

# A peer that takes the request and never answers holds the hook's curl while every process's
# arguments are read.
python3 - "$work/received" <<'EOF' &
import socket, sys, time, os
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", 47823))
s.listen(1)
open(sys.argv[1] + ".ready", "w").close()
c, _ = s.accept()
data = b""
while b"\r\n\r\n" not in data:
    data += c.recv(4096)
open(sys.argv[1] + ".part", "wb").write(data)
os.rename(sys.argv[1] + ".part", sys.argv[1])
time.sleep(60)
EOF
listener=$!
helpers+=("$listener")
within 10 test -e "$work/received.ready" || fail "the silent peer never listened"
body PostToolUse '' | sh -c "$done_command" >"$work/held.out" 2>&1 &
held=$!
helpers+=("$held")
within 10 test -e "$work/received" || fail "the completion hook never reached the peer"
grep -q "^Authorization: Bearer $token"$'\r'"$" "$work/received" ||
  fail "the completion hook sent no token: $(cat "$work/received")"
# The pattern comes from a file: the search must not put the token on a command line itself.
printf '%s\n' "$token" >"$work/token-pattern"
for cmdline in /proc/[0-9]*/cmdline; do
  if tr '\0' ' ' <"$cmdline" 2>/dev/null | grep -qFf "$work/token-pattern"; then
    fail "the token stands in the arguments of $(tr '\0' ' ' <"$cmdline")"
  fi
done
kill "$listener"
wait "$held" || fail "the completion hook failed when its peer went away"
[ ! -s "$work/held.out" ] || fail "the completion hook printed: $(cat "$work/held.out")"
echo PASS
