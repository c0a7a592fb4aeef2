/*
 * Answers the Foreground interface from a table of windows and one foreground handle held in
 * memory. Tests change that state through the setters, and activating a window changes it too, so
 * a later query finds that window in front. Activations, raises and full-screen questions are
 * recorded in order for tests to read back. One mutex guards all of the state, and the lists are
 * returned as copies, so a test can look while another thread is at work.
 */
#pragma once
// A desktop of made-up windows: tests add windows, pick the foreground one and read back which
// windows were activated or raised.

#include <map>
#include <mutex>
#include <vector>

#include "platform/foreground.hpp"

namespace tovalo::platform {

class FakeForeground final : public Foreground {
 public:
  struct FakeWindow {
    ScreenRect rect;
    bool maximized = false;
    bool shell_surface = false;
  };

  void add_window(WindowHandle window, FakeWindow description) {
    std::lock_guard lock(mutex_);
    // Adding a handle again replaces its description.
    windows_[window] = description;
  }
  // Removes the window; when it was in front, nothing is in front any more.
  void close_window(WindowHandle window) {
    std::lock_guard lock(mutex_);
    windows_.erase(window);
    if (foreground_ == window) foreground_.reset();
  }
  // The handle needn't have been added: such a window can be in front and still have no rectangle,
  // not exist, and be neither maximized nor a shell surface.
  void set_foreground(std::optional<WindowHandle> window) {
    std::lock_guard lock(mutex_);
    foreground_ = window;
  }
  // What the desktop itself says of full screen on any monitor; none: it says nothing.
  void say_fullscreen(std::optional<bool> word) {
    std::lock_guard lock(mutex_);
    fullscreen_word_ = word;
  }
  std::vector<ScreenRect> fullscreen_asked() const {
    std::lock_guard lock(mutex_);
    return fullscreen_asked_;
  }
  void fail_activation(bool fail) {
    std::lock_guard lock(mutex_);
    fail_activation_ = fail;
  }
  std::vector<WindowHandle> activated() const {
    std::lock_guard lock(mutex_);
    return activated_;
  }
  std::vector<WindowHandle> raised() const {
    std::lock_guard lock(mutex_);
    return raised_;
  }

  int foreground_queries() const {
    std::lock_guard lock(mutex_);
    return foreground_queries_;
  }

  std::optional<WindowHandle> foreground_window() override {
    std::lock_guard lock(mutex_);
    // Counts queries that find nothing in front as well.
    ++foreground_queries_;
    return foreground_;
  }
  bool is_maximized(WindowHandle window) override {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(window);
    return it != windows_.end() && it->second.maximized;
  }
  bool is_shell_surface(WindowHandle window) override {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(window);
    return it != windows_.end() && it->second.shell_surface;
  }
  std::optional<ScreenRect> window_rect(WindowHandle window) override {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(window);
    if (it == windows_.end()) return std::nullopt;
    return it->second.rect;
  }
  bool window_exists(WindowHandle window) override {
    std::lock_guard lock(mutex_);
    return windows_.count(window) != 0;
  }
  std::optional<bool> fullscreen_on(const ScreenRect& monitor) override {
    std::lock_guard lock(mutex_);
    // The monitor is only recorded; the answer is the same for whichever one is asked about.
    fullscreen_asked_.push_back(monitor);
    return fullscreen_word_;
  }
  tl::expected<void, std::string> activate(WindowHandle window) override {
    std::lock_guard lock(mutex_);
    // Refused before anything is recorded or changed, so a failed activation leaves the list and
    // the foreground window as they were.
    if (fail_activation_) return tl::unexpected(std::string("activation refused"));
    activated_.push_back(window);
    foreground_ = window;
    return {};
  }
  tl::expected<void, std::string> raise_topmost(WindowHandle window) override {
    std::lock_guard lock(mutex_);
    // Only recorded: the foreground window stays the same, and a failure set for activation
    // doesn't apply here.
    raised_.push_back(window);
    return {};
  }

 private:
  mutable std::mutex mutex_;
  int foreground_queries_ = 0;
  std::map<WindowHandle, FakeWindow> windows_;
  std::optional<WindowHandle> foreground_;
  bool fail_activation_ = false;
  std::optional<bool> fullscreen_word_;
  std::vector<ScreenRect> fullscreen_asked_;
  std::vector<WindowHandle> activated_;
  std::vector<WindowHandle> raised_;
};

}  // namespace tovalo::platform
