#pragma once
// The bar window's desktop services in a Wayland session with layer shell, where a client sees
// the pointer and the keyboard only over its own surfaces, knows nothing of other windows, and
// has its reserved strip as an exclusive zone. Built on what the framework's layer-shell backend
// sees (framework::SurfaceInput).

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "framework/surface_input.hpp"
#include "platform/appbar_shell.hpp"
#include "platform/desktop_events.hpp"
#include "platform/foreground.hpp"
#include "platform/fullscreen_stacking.hpp"
#include "platform/pointer.hpp"

namespace tovalo {

// Away from the program's surfaces the pointer is reported far off every screen: where it really
// is can't be known, and nothing near the bar may seem to be under it.
// The region to watch is the surface's input region while it lets the pointer through, set
// through `set_region`.
class SurfacePointer final : public platform::Pointer {
 public:
  static constexpr double kAway = -1e6;
  using SetRegion = std::function<void(platform::WindowHandle, const platform::ClientRegion&)>;
  SurfacePointer(std::shared_ptr<framework::SurfaceInput> input, SetRegion set_region)
      : input_(std::move(input)), set_region_(std::move(set_region)) {}
  tl::expected<platform::PointerState, std::string> query() override;
  void watch_region(platform::WindowHandle window, const platform::ClientRegion& region) override;

 private:
  std::shared_ptr<framework::SurfaceInput> input_;
  SetRegion set_region_;
  std::mutex mutex_;
  std::optional<std::pair<platform::WindowHandle, platform::ClientRegion>> last_;
};

// The foreground is the surface that has the keyboard; any other window is one and the same
// stand-in (kOtherWindow) of which nothing more is known. Activating it does nothing: the
// compositor hands the keyboard back itself once the bar lets it go.
class SurfaceForeground final : public platform::Foreground {
 public:
  static constexpr platform::WindowHandle kOtherWindow = 1;
  explicit SurfaceForeground(std::shared_ptr<framework::SurfaceInput> input)
      : input_(std::move(input)) {}
  std::optional<platform::WindowHandle> foreground_window() override;
  bool is_maximized(platform::WindowHandle) override { return false; }
  bool is_shell_surface(platform::WindowHandle) override { return false; }
  std::optional<platform::ScreenRect> window_rect(platform::WindowHandle) override {
    return std::nullopt;
  }
  bool window_exists(platform::WindowHandle) override { return true; }
  tl::expected<void, std::string> activate(platform::WindowHandle) override { return {}; }
  tl::expected<void, std::string> raise_topmost(platform::WindowHandle) override { return {}; }

 private:
  std::shared_ptr<framework::SurfaceInput> input_;
};

// Wakes on every change of what the surfaces see: there are no other desktop events to be had.
class SurfaceEvents final : public platform::DesktopEvents {
 public:
  explicit SurfaceEvents(std::shared_ptr<framework::SurfaceInput> input)
      : input_(std::move(input)) {}
  std::optional<platform::DesktopWake> wait(std::chrono::milliseconds timeout) override;
  // Counted as a change of what the surfaces see: the watcher reads everything again anyway.
  void interrupt() override {
    input_->update([](framework::SurfaceInputState&) {});
  }

 private:
  std::shared_ptr<framework::SurfaceInput> input_;
  uint64_t seen_ = 0;
};

// The strip is the surface's exclusive zone: its height, set through `set_zone` (handle, physical
// height; 0 releases it).
class ExclusiveZoneShell final : public platform::AppBarShell {
 public:
  using SetZone = std::function<void(platform::WindowHandle, uint32_t height)>;
  explicit ExclusiveZoneShell(SetZone set_zone) : set_zone_(std::move(set_zone)) {}
  bool new_bar(platform::WindowHandle, const platform::ScreenRect&) override { return true; }
  platform::ScreenRect query_pos(platform::WindowHandle,
                                 const platform::ScreenRect& rect) override {
    return rect;
  }
  bool set_pos(platform::WindowHandle window, const platform::ScreenRect& rect) override;
  void remove(platform::WindowHandle window, const platform::ScreenRect&) override {
    set_zone_(window, 0);
  }

 private:
  SetZone set_zone_;
};

// The top layer is drawn under full-screen windows, the overlay layer over them: `set_overlay`
// (handle, overlay) picks one.
class LayerStacking final : public platform::FullscreenStacking {
 public:
  using SetOverlay = std::function<void(platform::WindowHandle, bool overlay)>;
  explicit LayerStacking(SetOverlay set_overlay) : set_overlay_(std::move(set_overlay)) {}
  void set_over_fullscreen(platform::WindowHandle window, bool over) override {
    set_overlay_(window, over);
  }

 private:
  SetOverlay set_overlay_;
};

}  // namespace tovalo
