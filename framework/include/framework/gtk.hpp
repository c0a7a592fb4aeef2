#pragma once
// The desktop backend: GTK3 windows with WebKitGTK 4.1 web views on X11, or in a Wayland
// session whose compositor offers the layer-shell protocol.

#include <cstdint>
#include <memory>

#include "framework/backend.hpp"
#include "framework/surface_input.hpp"

namespace framework::gtk {

std::unique_ptr<Backend> make_backend();

// For a Wayland session with the layer-shell protocol: each panel window (frameless, always on
// top, out of the taskbar) is a layer surface placed by anchors and margins on the monitor of its
// position, and `input` gets what the windows see of the pointer and the keyboard, as a Wayland
// client sees them nowhere else. GDK must be on its Wayland backend.
std::unique_ptr<Backend> make_layer_shell_backend(std::shared_ptr<SurfaceInput> input);

// For the layer surface with this native handle, from any thread (carried to the main thread);
// nothing for any other window (but the catch region, which any window takes). The strip along the
// top edge that other windows leave free (physical pixels; 0 releases it), held only while the
// surface is centred on the top edge.
void set_exclusive_zone(uint64_t handle, uint32_t height);
// The overlay layer, drawn over full-screen windows, or the top layer, drawn under them.
void set_overlay_layer(uint64_t handle, bool overlay);
// For any window, from any thread: where it still gets the pointer while it ignores cursor
// events (its client area, CSS pixels). A Wayland client sees the pointer nowhere but over its
// own surfaces; on X11 the pointer's crossing into the region is then an event.
void set_pointer_catch_region(uint64_t handle, double x, double y, double width, double height);

}  // namespace framework::gtk
