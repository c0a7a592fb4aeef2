# Sourced by the benchmarks that click the tray menu. tray_entry <pid> <label> prints
# "bus-name menu-path item-id" of that item of the process's dbusmenu, once its menu is on the
# session bus (it fails while it isn't).
bus() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method "org.freedesktop.DBus.$1" "${@:2}"
}
tray_entry() {
  local name path layout item
  for name in $(bus ListNames | grep -oP "'\K:[0-9.]+(?=')"); do
    [ "$(bus GetConnectionUnixProcessID "$name" 2>/dev/null)" = "(uint32 $1,)" ] || continue
    path=$(gdbus introspect --session --dest "$name" --object-path / --recurse 2>/dev/null |
      grep -oP 'node \K/\S+/Menu(?= )' | head -n1) || continue
    layout=$(gdbus call --session --dest "$name" --object-path "$path" \
      --method com.canonical.dbusmenu.GetLayout -- 0 -1 "['label']") || continue
    item=$(grep -oP "\(\K[0-9]+(?=, \{'label': <'\Q$2\E'>)" <<<"$layout") || continue
    echo "$name $path $item"
    return 0
  done
  return 1
}
# Waits up to 30 s for the entry; prints it or fails.
wait_tray_entry() {
  local entry
  for _ in $(seq 300); do entry=$(tray_entry "$1" "$2") && { echo "$entry"; return 0; }; sleep 0.1; done
  return 1
}
