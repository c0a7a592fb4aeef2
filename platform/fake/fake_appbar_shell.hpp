#pragma once
// A shell that records the AppBar messages it receives and can refuse registrations or move
// the strip it is asked about, as a shell with other bars would.

#include <mutex>
#include <string>
#include <vector>

#include "platform/appbar_shell.hpp"

namespace tovalo::platform {

class FakeAppBarShell final : public AppBarShell {
 public:
  enum class Message { new_bar, query_pos, set_pos, remove };
  struct Sent {
    Message message;
    WindowHandle window;
    ScreenRect rect;
    bool operator==(const Sent&) const = default;
  };

  void refuse_registration(bool refuse) {
    std::lock_guard lock(mutex_);
    refuse_ = refuse;
  }
  // SETPOS can't hold the strip, as a strut can't below another monitor.
  void refuse_position(bool refuse) {
    std::lock_guard lock(mutex_);
    refuse_position_ = refuse;
  }
  // QUERYPOS answers with the strip moved down by `dy` rows.
  void push_down_by(int32_t dy) {
    std::lock_guard lock(mutex_);
    push_down_ = dy;
  }
  std::vector<Sent> sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    sent_.clear();
  }

  bool new_bar(WindowHandle window, const ScreenRect& rect) override {
    std::lock_guard lock(mutex_);
    sent_.push_back({Message::new_bar, window, rect});
    return !refuse_;
  }
  ScreenRect query_pos(WindowHandle window, const ScreenRect& rect) override {
    std::lock_guard lock(mutex_);
    sent_.push_back({Message::query_pos, window, rect});
    ScreenRect adjusted = rect;
    adjusted.top += push_down_;
    adjusted.bottom += push_down_;
    return adjusted;
  }
  bool set_pos(WindowHandle window, const ScreenRect& rect) override {
    std::lock_guard lock(mutex_);
    sent_.push_back({Message::set_pos, window, rect});
    return !refuse_position_;
  }
  void remove(WindowHandle window, const ScreenRect& rect) override {
    std::lock_guard lock(mutex_);
    sent_.push_back({Message::remove, window, rect});
  }

 private:
  mutable std::mutex mutex_;
  bool refuse_ = false;
  bool refuse_position_ = false;
  int32_t push_down_ = 0;
  std::vector<Sent> sent_;
};

}  // namespace tovalo::platform
