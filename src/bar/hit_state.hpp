#pragma once
// What the nubo page tells the host about its bar: the outline it draws and whether that shape
// takes clicks, and the typing and pinned flags. The watcher thread reads these every tick.

#include <atomic>
#include <mutex>
#include <optional>

#include "framework/result.hpp"

namespace tovalo {

// The bar's outline in CSS pixels of the nubo page (logical pixels of the bar window),
// measured from the top-left of the page.
struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const Rect&) const = default;
};

struct HitReport {
  Rect rect;
  bool interactive = false;  // the shape shows controls that take clicks
  bool operator==(const HitReport&) const = default;
};

class HitState {
 public:
  // Replaced whole by each report; never back to none.
  void set_hit(const HitReport& report) {
    std::lock_guard lock(mutex_);
    hit_ = report;
  }
  std::optional<HitReport> hit() const {
    std::lock_guard lock(mutex_);
    return hit_;
  }

  // Single flags beside the lock: each load and store stands alone, with no ordering towards
  // the other flag or the report.
  bool typing() const { return typing_.load(std::memory_order_relaxed); }
  void store_typing(bool typing) { typing_.store(typing, std::memory_order_relaxed); }
  // Typing, with the focus asked for now: the watcher's wait for the focus starts again from here.
  void ask_for_keyboard() {
    typing_.store(true, std::memory_order_relaxed);
    focus_asks_.fetch_add(1, std::memory_order_relaxed);
  }
  uint32_t focus_asks() const { return focus_asks_.load(std::memory_order_relaxed); }
  bool pinned() const { return pinned_.load(std::memory_order_relaxed); }
  void store_pinned(bool pinned) { pinned_.store(pinned, std::memory_order_relaxed); }

 private:
  mutable std::mutex mutex_;
  std::optional<HitReport> hit_;
  std::atomic<bool> typing_{false};
  std::atomic<uint32_t> focus_asks_{0};
  std::atomic<bool> pinned_{false};
};

// Registered beside the other states and otherwise unused: the watcher keeps its hover decision
// to itself.
struct HoverState {
  bool hover = false;
};

// Reads `rect` as the page sends it: an object with the four numbers (other keys ignored) or an
// array [x, y, width, height]. The error is the reader's message for the argument error.
framework::Result<Rect> read_hit_rect(const framework::Json& value);

}  // namespace tovalo
