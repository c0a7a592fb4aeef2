#pragma once
// The drag of the bar that is under way, if any.

#include <cstdint>
#include <mutex>
#include <optional>

#include "framework/geometry.hpp"

namespace tovalo {

struct DragStart {
  framework::CursorPosition cursor;        // the pointer when the drag began, physical pixels
  framework::PhysicalPosition window_pos;  // the window's outer top-left then
  bool operator==(const DragStart&) const = default;
};

// Present exactly while a drag runs: begin_drag puts it there, the drop takes it out. The lock
// is held only to copy, replace or take the value.
class DragState {
 public:
  void begin(const DragStart& start) {
    std::lock_guard lock(mutex_);
    drag_ = start;
  }
  std::optional<DragStart> current() const {
    std::lock_guard lock(mutex_);
    return drag_;
  }
  // Ends the drag; only the first of two racing callers gets the start values.
  std::optional<DragStart> take() {
    std::lock_guard lock(mutex_);
    auto out = drag_;
    drag_.reset();
    return out;
  }
  bool running() const {
    std::lock_guard lock(mutex_);
    return drag_.has_value();
  }

 private:
  mutable std::mutex mutex_;
  std::optional<DragStart> drag_;
};

// Where the window goes for the pointer at `cursor`: the start position moved by the pointer's
// offset from the start, rounded per axis (NaN moves nothing, clamped to 32 bits).
framework::PhysicalPosition drag_target(const DragStart& start,
                                        const framework::CursorPosition& cursor);

}  // namespace tovalo
