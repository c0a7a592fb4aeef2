/*
 * Decides whether something in front fills the bar's monitor, asking the desktop's own answer
 * first and comparing rectangles only when it has none.
 */
#include "bar/fullscreen.hpp"

#include "bar/numbers.hpp"

namespace tovalo {

bool detect_fullscreen(const WatcherDisplay& display, const BarGeometry& geometry,
                       const std::optional<platform::WindowHandle>& bar,
                       platform::Foreground& desktop) {
  if (!display.hide_in_fullscreen || geometry.mode == BarMode::none) return false;
  const auto& m = geometry.monitor_rect;
  if (const auto said = desktop.fullscreen_on({m.position.x, m.position.y,
                                               wrap_add(m.position.x, as_i32(m.size.width)),
                                               wrap_add(m.position.y, as_i32(m.size.height))}))
    return *said;
  const auto front = desktop.foreground_window();
  if (!front || front == bar) return false;
  if (desktop.is_maximized(*front) || desktop.is_shell_surface(*front)) return false;
  const auto rect = desktop.window_rect(*front);
  if (!rect) return false;
  // Covering is enough, an exact match isn't needed: on a 1920 by 1080 monitor at 0, 0 a window
  // from -8 to 1928 across passes if its height does too, but one ending at y = 1040 fails.
  return rect->left <= m.position.x && rect->top <= m.position.y &&
         rect->right >= wrap_add(m.position.x, as_i32(m.size.width)) &&
         rect->bottom >= wrap_add(m.position.y, as_i32(m.size.height));
}

}  // namespace tovalo
