#pragma once
// Made-up monitors whose pictures tests choose; records which areas were captured.

#include <algorithm>
#include <array>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/screen_capture.hpp"

namespace tovalo::platform {

class FakeScreenCapture final : public ScreenCapture {
 public:
  // A monitor whose picture is one colour, or `picture` when given (its size is then the
  // capture's, whatever the area).
  void add_monitor(ScreenRect area, std::array<uint8_t, 4> colour = {40, 80, 120, 255},
                   std::optional<RgbaImage> picture = std::nullopt) {
    std::lock_guard lock(mutex_);
    monitors_.push_back({area, colour, std::move(picture)});
  }
  void remove_monitors() {
    std::lock_guard lock(mutex_);
    monitors_.clear();
  }
  // Every capture fails with `text` until it is called with an empty text.
  void fail_captures(std::string text) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(text);
  }
  // Runs at the start of every capture, outside the double's lock: a test looks at the screen
  // as it is while the pixels are read.
  void on_capture(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
  }
  // Every capture throws, as a broken library would, until called with false.
  void throw_on_capture(bool enabled) {
    std::lock_guard lock(mutex_);
    throw_ = enabled;
  }
  std::vector<ScreenRect> captured() const {
    std::lock_guard lock(mutex_);
    return captured_;
  }

  tl::expected<ScreenRect, std::string> monitor_at(int32_t x, int32_t y) override {
    std::lock_guard lock(mutex_);
    for (const auto& m : monitors_)
      if (x >= m.area.left && y >= m.area.top && x < m.area.right && y < m.area.bottom)
        return m.area;
    return tl::unexpected(std::string(kNotFoundMonitor));
  }

  tl::expected<RgbaImage, std::string> capture(const ScreenRect& area) override {
    std::function<void()> hook;
    {
      std::lock_guard lock(mutex_);
      hook = hook_;
    }
    if (hook) hook();
    std::lock_guard lock(mutex_);
    captured_.push_back(area);
    if (throw_) throw std::runtime_error("capture library broke");
    if (!failure_.empty()) return tl::unexpected(failure_);
    for (const auto& m : monitors_) {
      if (!(m.area == area)) continue;
      if (m.picture) return *m.picture;
      RgbaImage image;
      image.width = static_cast<uint32_t>(area.right - area.left);
      image.height = static_cast<uint32_t>(area.bottom - area.top);
      image.pixels.resize(size_t{image.width} * image.height * 4);
      for (size_t i = 0; i < image.pixels.size(); i += 4)
        std::copy(m.colour.begin(), m.colour.end(), image.pixels.begin() + i);
      return image;
    }
    return tl::unexpected(std::string(kGetRgbaDataFailed));
  }

 private:
  struct FakeMonitor {
    ScreenRect area;
    std::array<uint8_t, 4> colour;
    std::optional<RgbaImage> picture;
  };
  mutable std::mutex mutex_;
  std::vector<FakeMonitor> monitors_;
  std::string failure_;
  std::vector<ScreenRect> captured_;
  std::function<void()> hook_;
  bool throw_ = false;
};

}  // namespace tovalo::platform
