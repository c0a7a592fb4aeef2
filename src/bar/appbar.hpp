#pragma once
// The top AppBar: the strip that a notch with reserve space keeps free at the top of its
// monitor. Registered by the first placement that asks for a strip, moved when the strip
// changes, released when docked, during a drag and at exit.

#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/appbar_shell.hpp"

namespace tovalo {

class TopAppBar {
 public:
  // Writes "tovalo: " and the message as one line on standard error.
  using Report = std::function<void(std::string_view message)>;

  TopAppBar(platform::AppBarShell& shell, Report report)
      : shell_(shell), report_(std::move(report)) {}

  // With a strip: registers or moves the AppBar (nothing is sent when the window and the strip
  // are those of the last request); without: releases it if registered.
  void update(platform::WindowHandle window, const std::optional<platform::ScreenRect>& strip);
  // At exit: releases the strip if registered.
  void release();

  bool registered() const {
    std::lock_guard lock(mutex_);
    return registered_;
  }

 private:
  void remove_locked();

  platform::AppBarShell& shell_;
  Report report_;
  // Held across the shell's messages, so the state always matches what the shell was last told.
  mutable std::mutex mutex_;
  bool registered_ = false;
  bool held_ = false;  // the shell holds the strip last asked for
  platform::WindowHandle window_ = 0;
  platform::ScreenRect asked_;
};

}  // namespace tovalo
