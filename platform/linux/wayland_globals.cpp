/*
 * Connects to the default Wayland display, collects the interface name of each global its registry
 * announces, and disconnects; no value means the connection or the round trip failed.
 */
#include "platform/linux/wayland_globals.hpp"

#include <wayland-client.h>

namespace tovalo::platform {

namespace {

void on_global(void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
  static_cast<std::vector<std::string>*>(data)->emplace_back(interface);
}

void on_global_remove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kListener{on_global, on_global_remove};

}  // namespace

std::optional<std::vector<std::string>> wayland_globals() {
  wl_display* display = wl_display_connect(nullptr);
  if (!display) return std::nullopt;
  std::vector<std::string> interfaces;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kListener, &interfaces);
  // The names arrive as events, so the vector is filled only during this call.
  const bool read = wl_display_roundtrip(display) >= 0;
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  if (!read) return std::nullopt;
  return interfaces;
}

}  // namespace tovalo::platform
