#pragma once
// Where the bar window takes the pointer. Two parties have a say: the watcher, whose tick finds
// the pointer on a bar that takes it (a grab, a docked bar, a drag), and the page, whose
// interactive outline (a card, the panel) must take a click from the moment it is reported,
// whatever the watcher's last tick saw. An interactive outline takes it only over itself, so a
// click just beside a card reaches the window below; what the watcher takes for a bar without
// controls is the whole window.

#include <atomic>
#include <optional>

#include "bar/hit_state.hpp"
#include "framework/geometry.hpp"

namespace tovalo {

struct InputRegion {
  enum class Kind { none, outline, whole };
  Kind kind = Kind::none;
  framework::PhysicalRect outline;  // client-area physical pixels, for Kind::outline
  bool operator==(const InputRegion&) const = default;
};

// The outline is the report widened by the watcher's 4 CSS pixels and grown to whole physical
// pixels.
InputRegion input_region(bool watcher_takes, const std::optional<HitReport>& hit,
                         double scale_factor);

// The watcher's wish (any thread) and the region last given to the window (main thread only).
class BarInput {
 public:
  void set_watcher_takes(bool takes) { watcher_takes_.store(takes, std::memory_order_relaxed); }
  bool watcher_takes() const { return watcher_takes_.load(std::memory_order_relaxed); }

  std::optional<InputRegion> applied;

 private:
  std::atomic<bool> watcher_takes_{false};
};

}  // namespace tovalo
