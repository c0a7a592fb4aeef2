#pragma once
// Top-level windows of the desktop as the platform services name them.

#include <cstdint>

namespace tovalo::platform {

// A top-level window: on X11 the client window's id, the value that the framework's
// Window::native_handle() gives for our own windows. 0 is never a window.
using WindowHandle = uint64_t;

// A rectangle on the virtual screen in physical pixels; right and bottom are exclusive.
struct ScreenRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  bool operator==(const ScreenRect&) const = default;
};

}  // namespace tovalo::platform
