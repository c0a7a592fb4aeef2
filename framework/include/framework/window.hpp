#pragma once
// A handle to one window, usable from any thread: on the main thread each call runs inline,
// elsewhere it is carried out by the main thread and a query waits for its answer.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "framework/geometry.hpp"
#include "framework/result.hpp"

namespace framework {

namespace detail {
class AppCore;
}

using WindowId = uint64_t;

class Window {
 public:
  Window(std::shared_ptr<detail::AppCore> core, WindowId id, std::string label)
      : core_(std::move(core)), id_(id), label_(std::move(label)) {}

  const std::string& label() const { return label_; }
  WindowId id() const { return id_; }

  Result<PhysicalPosition> outer_position() const;
  Result<PhysicalPosition> inner_position() const;  // origin of the client area
  Result<PhysicalSize> inner_size() const;
  Result<PhysicalSize> outer_size() const;
  Result<double> scale_factor() const;
  Result<std::optional<Monitor>> current_monitor() const;
  Result<bool> is_visible() const;
  Result<bool> is_minimized() const;
  Result<bool> is_focused() const;
  Result<bool> is_focusable() const;
  Result<bool> ignores_cursor_events() const;
  Result<uint64_t> native_handle() const;  // the X window id

  Status set_position(PhysicalPosition position) const;  // outer top-left
  Status set_size(PhysicalSize size) const;              // inner size
  Status show() const;
  Status hide() const;
  Status unminimize() const;
  Status minimize() const;
  Status set_focus() const;  // to the foreground with the keyboard focus
  Status set_focusable(bool focusable) const;
  Status set_ignore_cursor_events(bool ignore) const;
  // Takes the pointer only inside the rectangle (physical pixels of the client area, from its
  // top-left) and lets it through elsewhere; set_ignore_cursor_events sets all or nothing again.
  Status set_input_region(PhysicalRect region) const;
  Status set_opacity(double opacity) const;
  // Draws the window fully transparent, or its page again: a frame the compositor shows as it
  // is, where it ignores the opacity (Wayland compositors, XWayland's windows among them).
  // `drawn` runs on the main thread once the compositor has had that frame, or at once when the
  // window isn't shown; it doesn't run when the window is gone (the status says so).
  Status set_blank(bool blank, std::function<void()> drawn) const;
  Status close() const;

 private:
  std::shared_ptr<detail::AppCore> core_;
  WindowId id_;
  std::string label_;
};

}  // namespace framework
