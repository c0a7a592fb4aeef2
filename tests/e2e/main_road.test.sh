#!/usr/bin/env bash
# The main road of a Claude Code permission request: the request that Claude Code's permission
# hook posts, sent with curl, shows the permission card in the bar; a click on each of its four
# buttons sends that answer back to curl; a request whose sender hangs up loses its card; so does
# one answered in Claude Code's own dialog once its completion hook arrives; and
# "Quit Tovalo" in the tray ends the program with exit code 0.
#   main_road.test.sh <tovalo> <artifacts-dir>   (run by with-display)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
program=$1 artifacts=$2
mkdir -p "$artifacts"
make_work
shot=$work/screen.png

# ---- the broker: token file and health ----

# The broker's port is fixed: another program holding it would answer in the program's place.
health() { [ "$(curl -sS --max-time 5 http://127.0.0.1:47823/health)" = ok ]; }
! curl -sS --max-time 5 -o /dev/null http://127.0.0.1:47823/health 2>/dev/null ||
  fail "another program already listens on 127.0.0.1:47823"

"$program" >"$artifacts/main_road.stdout" 2>"$artifacts/main_road.stderr" &
pid=$!

token_file=$XDG_CONFIG_HOME/app.tovalo.bridge/claude-hook-token
within 20 test -s "$token_file" || fail "no token file at $token_file"
[ "$(stat -c %a "$token_file")" = 600 ] || fail "the token file is readable by others"
token=$(cat "$token_file")
[[ $token =~ ^[0-9a-f]{64}$ ]] || fail "the token is not 64 lowercase hex digits"
within 20 health || fail "GET /health never answered ok"

window=$(wait_window 20 --onlyvisible --name '^Tovalo$' | head -n1) || fail "no bar window"
eval "$(xdotool getwindowgeometry --shell "$window")"  # X, Y, WIDTH, HEIGHT
# Screenshots of the bar window's part of the screen: what the compositor shows there.
shoot() { import -window root -crop "${WIDTH}x${HEIGHT}+$X+$Y" +repage "$shot"; }

# ---- the hook's request ----

# What Claude Code's "http" PermissionRequest hook sends: its hook input as JSON, the headers of
# the installed hook (the bearer token) and nothing a browser would add (no Origin).
hook_body() {  # command, suggestions
  cat <<EOF
{"session_id":"4c1f0f2e-8d2a-4f5e-9b1a-2f6a7c3e9d10",
 "transcript_path":"$HOME/.claude/projects/-home-dev-shop/4c1f0f2e-8d2a-4f5e-9b1a-2f6a7c3e9d10.jsonl",
 "cwd":"/home/dev/shop","permission_mode":"default","hook_event_name":"PermissionRequest",
 "tool_name":"Bash","tool_input":{"command":"$1","description":"Run it"},
 "permission_suggestions":$2}
EOF
}
allow_rule='{"type":"addRules","rules":[{"toolName":"Bash","ruleContent":"npm run build"}],"behavior":"allow","destination":"localSettings"}'
set_mode='{"type":"setMode","mode":"acceptEdits","destination":"session"}'

# Posts in the background; the status and content type land in $work/reply.head, the body in
# $work/reply.body.
post() {
  curl -sS --max-time 120 -o "$work/reply.body" -w '%{http_code} %{content_type}' \
    -H 'Host: 127.0.0.1:47823' -H "Authorization: Bearer $token" \
    -H 'Content-Type: application/json' -H 'Accept:' -H 'User-Agent:' \
    --data-binary "$1" http://127.0.0.1:47823/claude/permission >"$work/reply.head" &
  curl_pid=$!
  helpers+=("$curl_pid")
}
curl_done() { ! kill -0 "$curl_pid" 2>/dev/null; }

# ---- finding the card on the screen ----

# The buttons are found by their colours on the screenshot rather than computed from the page's
# styles, so the test follows the real drawing (scale, springs, fonts) and fails when the card does
# not look like one: "Approve" is the only solid light pill, "Always allow" and "Deny" the dark
# pills left of it on its row, below the command's box; "Answer in terminal" is the text right of
# the card's middle on the line between the box and the buttons. The colours are the page's ink
# (#f2f2f2), its raised graphite (#2c2c2e) and its graphite (#1c1c1e). Sets approve, deny, always
# and ask to "x y w h".
locate_card() {
  shoot
  local ink quiet code
  mapfile -t ink < <(areas '#f2f2f2')
  mapfile -t quiet < <(areas '#2c2c2e')
  mapfile -t code < <(areas '#1c1c1e')
  [ ${#ink[@]} = 1 ] && [ ${#quiet[@]} = 2 ] && [ ${#code[@]} = 1 ] || return 1
  local ax ay aw qy cx cy cw ch q
  read -r ax ay aw _ <<<"${ink[0]}"
  read -r cx cy cw ch <<<"${code[0]}"
  for q in "${quiet[@]}"; do
    read -r _ qy _ _ <<<"$q"
    [ $((qy - ay)) -ge -2 ] && [ $((qy - ay)) -le 2 ] || return 1
  done
  [ $((cy + ch)) -lt "$ay" ] || return 1
  always=${quiet[0]} deny=${quiet[1]} approve=${ink[0]}
  # The text line: between the box and the buttons, from the card's middle to its right edge.
  local lx=$((cx + cw / 2)) ly=$((cy + ch + 2))
  local lw=$((ax + aw - lx)) lh=$((ay - ly - 2))
  [ "$lh" -gt 4 ] || return 1
  local text
  text=$(convert-im6.q16 "$shot" -alpha off -crop "${lw}x${lh}+$((lx - X))+$((ly - Y))" +repage \
    -fill white +opaque black -format '%@' info:)
  [[ $text =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || return 1
  [ "${BASH_REMATCH[1]}" -gt 40 ] || return 1
  ask="$((lx + BASH_REMATCH[3])) $((ly + BASH_REMATCH[4])) ${BASH_REMATCH[1]} ${BASH_REMATCH[2]}"
}

# The card has settled once two screenshots in a row find it at the same place.
card_settled() {
  locate_card || return 1
  local before="$approve $deny $always $ask"
  locate_card && [ "$before" = "$approve $deny $always $ask" ]
}
card_gone() { shoot; [ -z "$(areas '#f2f2f2')" ] && [ -z "$(areas '#2c2c2e')" ]; }

crop() { convert-im6.q16 "$shot" -crop "${3}x${4}+$(($1 - X))+$(($2 - Y))" +repage "$5"; }

# The window lets the pointer through except over the hit rectangle that the page reports, and the
# watcher looks at the pointer once per tick; so the pointer goes to the button first, and the
# click comes only once the button shows its hover look, which proves the page gets the pointer.
press() {  # x y w h (of the button, on the last screenshot, with the pointer away)
  local x=$1 y=$2 w=$3 h=$4
  crop "$x" "$y" "$w" "$h" "$work/button.png"
  hovered() {
    xdotool mousemove "$((x + w / 2 + RANDOM % 3 - 1))" "$((y + h / 2))"
    shoot
    crop "$x" "$y" "$w" "$h" "$work/now.png"
    [ "$(compare-im6.q16 -metric AE "$work/button.png" "$work/now.png" null: 2>&1)" != 0 ]
  }
  within 10 hovered || fail "the button at $x,$y never reacted to the pointer"
  xdotool click 1
}

# One request answered by one button: the card shows (screenshot), the button is pressed, curl
# gets the reply, and the card leaves the bar.
answer_with() {  # button name, command, suggestions, expected "status type", expected body
  local name=$1 shown=
  xdotool mousemove 20 $((Y + HEIGHT + 200))
  post "$(hook_body "$2" "$3")"
  within 60 card_settled && shown=1
  cp "$shot" "$artifacts/main_road-$name.png"
  [ -n "$shown" ] || fail "no permission card for $name"
  # shellcheck disable=SC2086  # a box is four numbers
  press ${!name}
  within 10 curl_done || fail "$name: curl got no reply"
  wait "$curl_pid" || fail "$name: curl failed with $?"
  curl_pid=
  [ "$(cat "$work/reply.head")" = "$4" ] ||
    fail "$name: reply is '$(cat "$work/reply.head")', not '$4'"
  [ "$(cat "$work/reply.body")" = "$5" ] ||
    fail "$name: body is '$(cat "$work/reply.body")', not '$5'"
  xdotool mousemove 20 $((Y + HEIGHT + 200))
  within 20 card_gone || fail "$name: the card stayed after the answer"
}

answer_with approve "npm run build" "[$allow_rule]" "200 application/json" \
  '{"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"allow"}}}'

denied="The user denied this in Tovalo. Don't try to work around it; if you can't continue without \
it, stop and explain why."
answer_with deny "rm -rf node_modules" "[$allow_rule]" "200 application/json" \
  '{"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"deny","message":"'"$denied"'"}}}'

answer_with ask "git push origin main" "[$allow_rule]" "200 text/plain" ''

# Only the first suggestion that allows (and adds rules) goes back, written from its known members.
answer_with always "npm run build" "[$set_mode,$allow_rule]" "200 application/json" \
  '{"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"allow","updatedPermissions":[{"type":"addRules","rules":[{"toolName":"Bash","ruleContent":"npm run build"}],"behavior":"allow","destination":"localSettings","directories":[]}]}}}'

# ---- Claude Code gives up: the card goes away ----

post "$(hook_body "sleep 600" "[$allow_rule]")"
within 60 card_settled || fail "no permission card for the request that is given up"
kill "$curl_pid"
wait "$curl_pid" 2>/dev/null || true
curl_pid=
within 20 card_gone || true
cp "$shot" "$artifacts/main_road-cancel.png"
card_gone || fail "the card stayed after curl hung up"

# ---- answered in Claude Code's own dialog: the tool's completion hook takes the card away ----

# After a "Yes" in the terminal, Claude Code leaves the hook's connection open and, once the tool
# has run, posts its PostToolUse hook with the same session, tool and input (here with the input's
# members in another order: as a JSON value it is the same).
tool_done_body() {  # command
  cat <<EOF
{"session_id":"4c1f0f2e-8d2a-4f5e-9b1a-2f6a7c3e9d10",
 "transcript_path":"$HOME/.claude/projects/-home-dev-shop/4c1f0f2e-8d2a-4f5e-9b1a-2f6a7c3e9d10.jsonl",
 "cwd":"/home/dev/shop","permission_mode":"default","hook_event_name":"PostToolUse",
 "tool_name":"Bash","tool_input":{"description":"Run it","command":"$1"},
 "tool_response":{"stdout":"ok","stderr":"","interrupted":false},"tool_use_id":"toolu_01A"}
EOF
}
xdotool mousemove 20 $((Y + HEIGHT + 200))
post "$(hook_body "npm test" "[$allow_rule]")"
within 60 card_settled || fail "no permission card for the request answered in the terminal"
done_reply=$(curl -sS --max-time 5 -w ' %{http_code} %{content_type}' \
  -H 'Host: 127.0.0.1:47823' -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
  --data-binary "$(tool_done_body "npm test")" http://127.0.0.1:47823/claude/tool-done)
gone_by=$(($(date +%s%N) + 1000000000))
[ "$done_reply" = "{} 200 application/json" ] || fail "tool-done answered '$done_reply'"
until card_gone; do
  [ "$(date +%s%N)" -lt "$gone_by" ] || break
done
cp "$shot" "$artifacts/main_road-tool-done.png"
card_gone || fail "the card stayed more than a second after the tool-done hook"
# The open hook gets the no-decision reply, which Claude Code ignores.
within 5 curl_done || fail "the hook answered in the terminal was never released"
wait "$curl_pid" || fail "tool-done: curl failed with $?"
curl_pid=
[ "$(cat "$work/reply.head")" = "200 text/plain" ] || fail "tool-done: reply is '$(cat "$work/reply.head")'"

# ---- "Quit Tovalo" from the tray ends the program with exit code 0 ----

# The tray's menu is exported on the session bus (com.canonical.dbusmenu, under the program's
# StatusNotifierItem); a panel shows it and sends the picked item a "clicked" event. The test does
# what the panel does (tray_click).
tray_click "Quit Tovalo"
end_program
[ "$exit_code" = 0 ] || fail "\"Quit Tovalo\" ended the program with exit code $exit_code"
# Each answer reached its waiting request once: a second or a stray one would have been reported.
[ ! -s "$artifacts/main_road.stdout" ] || fail "stray output: $(cat "$artifacts/main_road.stdout")"
echo PASS
