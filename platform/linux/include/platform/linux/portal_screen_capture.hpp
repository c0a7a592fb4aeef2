#pragma once
// The screen capture of Wayland sessions, where no client can read the screen: the desktop
// portal's Screenshot interface (GNOME, KDE, and wlroots through xdg-desktop-portal-wlr) takes
// a picture of the whole desktop into a file, which is read, checked and removed at once; the
// monitor's area is cut out of it. The monitors are the session's outputs.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/screen_capture.hpp"

namespace tovalo::platform {

// The session's monitors, in the coordinates the bar is placed in; callable from any thread.
using ListMonitors = std::function<tl::expected<std::vector<ScreenRect>, std::string>()>;

// The Wayland outputs, each at its position times its scale with the size of its current mode,
// as GDK and the bar's placement see them; read on a connection of the caller's own.
tl::expected<std::vector<ScreenRect>, std::string> wayland_outputs();

// xdg-desktop-portal-wlr (0.7 in Debian 12) has grim write every picture to this one path,
// into whatever file is there and otherwise with the portal's file mode (0644 as usually run).
inline constexpr char kWlrPicturePath[] = "/tmp/out.png";

// Whether the session's desktop is one that portal serves (XDG_CURRENT_DESKTOP).
bool wlr_portal_desktop();

class PortalScreenCapture final : public ScreenCapture {
 public:
  // The portal on the session bus (or the bus at `bus_address`). A picture the desktop hasn't
  // given within `answer_limit` (a dialog left open) fails instead of holding the capture.
  // Where the portal writes to a fixed path, `fixed_picture` names it: a file only this user
  // can read is put there first, so the picture lands in it, and a file of another user there
  // stops the capture before the screen goes into it.
  explicit PortalScreenCapture(ListMonitors monitors, std::string bus_address = {},
                               std::chrono::milliseconds answer_limit = std::chrono::seconds(60),
                               std::string fixed_picture = {});

  tl::expected<ScreenRect, std::string> monitor_at(int32_t x, int32_t y) override;
  tl::expected<RgbaImage, std::string> capture(const ScreenRect& area) override;

 private:
  ListMonitors monitors_;
  std::string bus_address_;
  std::chrono::milliseconds answer_limit_;
  std::string fixed_picture_;
};

// Makes `path` an empty regular file of this user's that only this user can read (made anew,
// or one of this user's emptied); fails when it is anything else.
tl::expected<void, std::string> prepare_private_picture(const std::string& path);

// The portal's picture file: taken only when it is a regular file of this user, not a link,
// and of a sane size; removed once read, whatever it held. Exposed for its tests.
tl::expected<std::string, std::string> take_picture_file(const std::string& path);

// The picture decoded (PNG, or whatever the portal wrote that GdkPixbuf reads) as RGBA.
tl::expected<RgbaImage, std::string> decode_picture(const std::string& bytes);

// The part of a picture of the whole desktop (the bounding box of `monitors`) that shows
// `area`; the picture may be at a scale of the monitors' coordinates.
tl::expected<RgbaImage, std::string> cut_area(const RgbaImage& desktop,
                                              const std::vector<ScreenRect>& monitors,
                                              const ScreenRect& area);

}  // namespace tovalo::platform
