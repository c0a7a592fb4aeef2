#pragma once
// The screen capture on X11: the monitors are XRandR's (the whole screen without RandR 1.5),
// and the pixels are read from the root window, through shared memory (MIT-SHM) where the
// server offers it. Under a compositing manager the root window holds the composited picture,
// so windows appear as the user sees them.

#include "platform/screen_capture.hpp"

namespace tovalo::platform {

class X11ScreenCapture final : public ScreenCapture {
 public:
  // Plain reads only, without shared memory, when `shared_memory` is false.
  explicit X11ScreenCapture(bool shared_memory = true) : shared_memory_(shared_memory) {}

  tl::expected<ScreenRect, std::string> monitor_at(int32_t x, int32_t y) override;
  // Only TrueColor screens; the area must lie inside the screen.
  tl::expected<RgbaImage, std::string> capture(const ScreenRect& area) override;

 private:
  bool shared_memory_;
};

}  // namespace tovalo::platform
