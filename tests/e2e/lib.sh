# Shared by the e2e scripts: source it.

# Prints the first window that `xdotool search <args>` finds within <seconds>. Polls instead of
# using --sync, whose search dies on a window that vanishes while it looks (BadWindow).
#   wait_window <seconds> <xdotool search args...>
wait_window() {
  local end=$((SECONDS + $1)) found
  shift
  while ((SECONDS < end)); do
    found=$(xdotool search "$@" 2>/dev/null | head -n1) || true
    if [ -n "$found" ]; then
      echo "$found"
      return 0
    fi
    sleep 0.1
  done
  return 1
}
