/*
 * Turns a desktop portal screenshot into the RGBA pixels of one area, working synchronously on the
 * calling thread. A capture lists the monitors, readies the fixed picture path if one is set, asks
 * the portal over D-Bus, then reads and removes the file it names, decodes it and cuts out the
 * area. The monitor list decides how the picture's pixels map to coordinates, so the same list
 * must describe the desktop the picture shows. A failure at any step ends the capture with a
 * message. Only the request token counter is kept in static storage; each request and each output
 * listing opens a connection of its own.
 */
#include "platform/linux/portal_screen_capture.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

namespace tovalo::platform {

namespace {

constexpr char kPortalName[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
// A picture of several 8K screens as PNG stays well below this.
constexpr off_t kMaxPictureBytes = 256 * 1024 * 1024;
// 268,435,456 pixels, which at four bytes each is 1 GiB of decoded RGBA. The file size cap can't
// stand in for this one, since a small compressed file can declare huge dimensions.
constexpr int64_t kMaxPicturePixels = int64_t{16384} * 16384;

// Takes ownership of `error` and frees it, so the caller must not touch it afterwards. Null is
// accepted and gives the fallback text.
std::string take_error(GError* error) {
  std::string text = error && error->message ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

// ---- the Wayland outputs ----

struct Output {
  // Filled by the listener callbacks below. A width or height still 0 after the round trips means
  // no current mode was announced, and wayland_outputs() leaves that output out. The scale stays 1
  // when the compositor sends no scale event, as with version 1 of the interface.
  wl_output* proxy = nullptr;
  int32_t x = 0, y = 0, width = 0, height = 0, scale = 1;
};

// The listeners hold raw pointers to the elements, so each lives in its own allocation: growing
// the vector then moves the owners but not the outputs.
struct Outputs {
  std::vector<std::unique_ptr<Output>> list;
};

void on_geometry(void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t,
                 const char*, const char*, int32_t) {
  auto* o = static_cast<Output*>(data);
  o->x = x;
  o->y = y;
}
void on_mode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
  // A compositor may announce modes that are not in use; taking their size would give the output a
  // wrong rectangle.
  if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
  auto* o = static_cast<Output*>(data);
  o->width = width;
  o->height = height;
}
// Nothing waits for this event, because wayland_outputs() reads the values only after a whole
// round trip. The entry must still exist: libwayland aborts when an event arrives for a null
// listener entry.
void on_done(void*, wl_output*) {}
void on_scale(void* data, wl_output*, int32_t factor) {
  static_cast<Output*>(data)->scale = std::max(1, factor);
}
// These four entries cover the events of version 2 of wl_output. Binding a higher version in
// on_global would need the later events' entries here too.
const wl_output_listener kOutputListener = {on_geometry, on_mode, on_done, on_scale};

void on_global(void* data, wl_registry* registry, uint32_t name, const char* interface,
               uint32_t version) {
  if (std::strcmp(interface, wl_output_interface.name) != 0) return;
  auto* outputs = static_cast<Outputs*>(data);
  auto output = std::make_unique<Output>();
  // Binds at most version 2, the first with the scale event, and no more than the compositor
  // offers, as asking for more is a protocol error.
  output->proxy = static_cast<wl_output*>(
      wl_registry_bind(registry, name, &wl_output_interface, std::min<uint32_t>(version, 2)));
  wl_output_add_listener(output->proxy, &kOutputListener, output.get());
  outputs->list.push_back(std::move(output));
}
// The list is read once and the connection closed, so an output that leaves meanwhile is not
// tracked.
void on_global_remove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener = {on_global, on_global_remove};

// ---- the portal request ----

struct Answer {
  // Written by on_response and polled by the loop in screenshot_uri(). Both run on the same
  // thread, so there is no lock. Once `done` is set, either `error` or `uri` has been filled.
  bool done = false;
  std::optional<std::string> error;
  std::string uri;
};

void on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                 GVariant* parameters, gpointer data) {
  auto* answer = static_cast<Answer*>(data);
  // The first response counts; a repeated signal can't overwrite it.
  if (answer->done) return;
  answer->done = true;
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) {
    answer->error = "the desktop's answer is unreadable";
    return;
  }
  // The portal's response code is 0 for success, 1 when the user cancelled and 2 for any other
  // ending.
  guint32 code = 2;
  GVariant* results = nullptr;
  // The "@" format hands over a reference to the dictionary, released at the end. The "&s" string
  // below is borrowed from it, so it is copied into the answer before that release.
  g_variant_get(parameters, "(u@a{sv})", &code, &results);
  if (code == 1) {
    answer->error = "the screenshot was refused in the desktop's dialog";
  } else if (code != 0) {
    answer->error = "the desktop couldn't take the screenshot";
  } else {
    const gchar* uri = nullptr;
    if (g_variant_lookup(results, "uri", "&s", &uri) && uri)
      answer->uri = uri;
    else
      answer->error = "the desktop gave no picture";
  }
  g_variant_unref(results);
}

// Runs the Screenshot request on a connection and main context of this thread's own, so the
// capture waits on the blocking pool and nothing else.
tl::expected<std::string, std::string> screenshot_uri(const std::string& bus_address,
                                                      std::chrono::milliseconds limit) {
  // GDBus delivers signals to the context that is the thread's default at subscription time. This
  // one must therefore be pushed before the subscription, and the loop below must iterate this
  // same context.
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  struct Cleanup {
    GMainContext* context;
    GDBusConnection* bus = nullptr;
    guint subscription = 0;
    // Runs on every return path. Unsubscribing has to come before the drain: `answer` is declared
    // after this object and so is already destroyed here, and on_response must not be called with
    // it any more.
    ~Cleanup() {
      if (bus) {
        if (subscription) g_dbus_connection_signal_unsubscribe(bus, subscription);
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
      }
      // Whatever the closed connection still queued here goes with the context.
      while (g_main_context_iteration(context, FALSE)) {
      }
      g_main_context_pop_thread_default(context);
      g_main_context_unref(context);
    }
  } cleanup{context};

  GError* error = nullptr;
  std::string address = bus_address;
  if (address.empty()) {
    gchar* session = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!session) return tl::unexpected("no session bus: " + take_error(error));
    address = session;
    g_free(session);
  }
  // The message bus flag makes GDBus say Hello to the bus, which assigns the unique name that the
  // request path below is built from.
  cleanup.bus = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!cleanup.bus) return tl::unexpected("no session bus: " + take_error(error));
  // Losing the bus is to fail this capture, not end the process.
  g_dbus_connection_set_exit_on_close(cleanup.bus, FALSE);

  // The answer comes on a Request object whose path the token decides: subscribed before the
  // call, so it can't come first.
  static std::atomic<uint64_t> tokens{0};
  const std::string token = fmt::format("tovalo_capture{}", ++tokens);
  // The request path follows from the connection's unique name and the token. For the first
  // capture on a connection named ":1.42", the colon is dropped and the dot becomes an underscore,
  // giving "/org/freedesktop/portal/desktop/request/1_42/tovalo_capture1".
  std::string sender = g_dbus_connection_get_unique_name(cleanup.bus);
  if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
  std::replace(sender.begin(), sender.end(), '.', '_');
  const std::string request = fmt::format("{}/request/{}/{}", kPortalPath, sender, token);
  Answer answer;
  cleanup.subscription = g_dbus_connection_signal_subscribe(
      cleanup.bus, kPortalName, "org.freedesktop.portal.Request", "Response", request.c_str(),
      nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_response, &answer, nullptr);

  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "interactive", g_variant_new_boolean(FALSE));
  g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(FALSE));
  // This reply only names the Request object; the picture's address comes later in the Response
  // signal. The call consumes the floating parameters and the builder with them, so neither is
  // freed here.
  GVariant* reply = g_dbus_connection_call_sync(
      cleanup.bus, kPortalName, kPortalPath, "org.freedesktop.portal.Screenshot", "Screenshot",
      g_variant_new("(sa{sv})", "", &options), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE,
      static_cast<int>(limit.count()), nullptr, &error);
  if (!reply) return tl::unexpected("the desktop's screenshot portal: " + take_error(error));
  // The path is borrowed from `reply`, so it is compared before the reply is released.
  const gchar* handle = nullptr;
  g_variant_get(reply, "(&o)", &handle);
  const bool same_path = handle && request == handle;
  g_variant_unref(reply);
  if (!same_path)  // portals before the token path: not in Debian's, and not followed here
    return tl::unexpected(std::string("the desktop's screenshot portal is too old"));

  bool timed_out = false;
  // The loop blocks in g_main_context_iteration(), so the time limit has to be a source of the
  // same context to wake it. It counts from here, after the call above has returned.
  GSource* timer = g_timeout_source_new(static_cast<guint>(limit.count()));
  g_source_set_callback(
      timer,
      [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &timed_out, nullptr);
  g_source_attach(timer, context);
  while (!answer.done && !timed_out) g_main_context_iteration(context, TRUE);
  // The source points at the local `timed_out`, so it must be gone before this function returns.
  g_source_destroy(timer);
  g_source_unref(timer);
  if (!answer.done) {
    // The dialog may still be open: close the request so the desktop stops asking.
    GVariant* closed = g_dbus_connection_call_sync(
        cleanup.bus, kPortalName, request.c_str(), "org.freedesktop.portal.Request", "Close",
        nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    if (closed) g_variant_unref(closed);
    // The milliseconds are shown as seconds without trailing zeros: 60000 gives "60 s" and 1500
    // gives "1.5 s".
    return tl::unexpected(
        fmt::format("the desktop gave no picture within {:g} s", limit.count() / 1000.0));
  }
  if (answer.error) return tl::unexpected(*answer.error);
  return answer.uri;
}

}  // namespace

tl::expected<std::vector<ScreenRect>, std::string> wayland_outputs() {
  wl_display* display = wl_display_connect(nullptr);
  if (!display) return tl::unexpected(std::string("can't reach the Wayland compositor"));
  Outputs outputs;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistryListener, &outputs);
  // The first round trip brings the globals, the second their outputs' events.
  const bool ok = wl_display_roundtrip(display) >= 0 && wl_display_roundtrip(display) >= 0;
  std::vector<ScreenRect> out;
  for (const auto& o : outputs.list) {
    if (ok && o->width > 0 && o->height > 0) {
      // Only the position is multiplied by the scale, as the mode's size is already in pixels. An
      // output at x 1920 with scale 2 and a 3840x2160 mode spans 3840 to 7680.
      const int32_t left = o->x * o->scale, top = o->y * o->scale;
      out.push_back({left, top, left + o->width, top + o->height});
    }
    // Proxies are destroyed on failure as well, and before the display is disconnected, which
    // frees the connection they belong to.
    wl_output_destroy(o->proxy);
  }
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  if (!ok) return tl::unexpected(std::string("the Wayland compositor went away"));
  return out;
}

// Splits the variable at its colons and compares whole names without regard to case. "sway:GNOME"
// and "Sway" match, "swaybar" does not, and an unset variable gives false.
bool wlr_portal_desktop() {
  const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
  if (!desktops) return false;
  std::string_view rest = desktops;
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const std::string_view name = rest.substr(0, colon);
    for (const char* served : {"wlroots", "sway", "Wayfire", "river", "phosh", "Hyprland"})
      if (g_ascii_strncasecmp(std::string(name).c_str(), served, 64) == 0) return true;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return false;
}

// First tries to create the file exclusively, which also refuses a link at that path. Only when
// something is already there does it open that and check it before changing it.
tl::expected<void, std::string> prepare_private_picture(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    return {};
  }
  if (errno != EEXIST)
    return tl::unexpected(fmt::format("can't prepare {}: {}", path, std::strerror(errno)));
  // Without O_NONBLOCK, a FIFO with no reader would hold up this open; with it, the open fails at
  // once.
  fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  const std::string in_the_way =
      fmt::format("another user's file is in the way of the picture ({})", path);
  if (fd < 0) return tl::unexpected(in_the_way);
  struct stat st {};
  // Checked on the open descriptor, so the answers are about the very file that is changed next. A
  // link count above 1 means the file has another name, through which the picture could be read
  // and whose contents the truncation would destroy.
  const bool ours =
      ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1;
  // The order matters: nothing is changed unless the checks passed, and the mode is narrowed
  // before the file is emptied for the picture.
  const bool ready = ours && ::fchmod(fd, 0600) == 0 && ::ftruncate(fd, 0) == 0;
  ::close(fd);
  if (!ready) return tl::unexpected(in_the_way);
  return {};
}

PortalScreenCapture::PortalScreenCapture(ListMonitors monitors, std::string bus_address,
                                         std::chrono::milliseconds answer_limit,
                                         std::string fixed_picture)
    : monitors_(std::move(monitors)),
      bus_address_(std::move(bus_address)),
      answer_limit_(answer_limit),
      fixed_picture_(std::move(fixed_picture)) {}

// Right and bottom edges are exclusive: with monitors spanning 0 to 1920 and 1920 to 3840, x 1920
// belongs to the second. Where monitors overlap, the first in the list wins.
tl::expected<ScreenRect, std::string> PortalScreenCapture::monitor_at(int32_t x, int32_t y) {
  auto monitors = monitors_();
  if (!monitors) return tl::unexpected(monitors.error());
  for (const auto& m : *monitors)
    if (x >= m.left && y >= m.top && x < m.right && y < m.bottom) return m;
  return tl::unexpected(std::string(kNotFoundMonitor));
}

tl::expected<RgbaImage, std::string> PortalScreenCapture::capture(const ScreenRect& area) {
  // Read before the screenshot is requested, so a failed listing ends the capture without a
  // picture being taken.
  auto monitors = monitors_();
  if (!monitors) return tl::unexpected(monitors.error());
  if (!fixed_picture_.empty())
    if (auto ready = prepare_private_picture(fixed_picture_); !ready)
      return tl::unexpected(ready.error());
  auto uri = screenshot_uri(bus_address_, answer_limit_);
  // Gives null for an address that is not a local file. An empty `taken` then stands for that case
  // and for a failed request alike, and both still pass through the clean-up below before
  // returning.
  gchar* path = uri ? g_filename_from_uri(uri->c_str(), nullptr, nullptr) : nullptr;
  const std::string taken = path ? path : "";
  g_free(path);
  // The empty file put in the picture's way goes too when the picture went elsewhere.
  if (!fixed_picture_.empty() && taken != fixed_picture_) {
    // Only an empty regular file of this user's is removed, so a file that has received contents
    // is left alone.
    struct stat st {};
    if (::lstat(fixed_picture_.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        st.st_uid == ::geteuid() && st.st_size == 0)
      ::unlink(fixed_picture_.c_str());
  }
  if (!uri) return tl::unexpected(uri.error());
  if (taken.empty())
    return tl::unexpected(std::string("the desktop's picture is not a local file"));
  auto bytes = take_picture_file(taken);
  if (!bytes) return tl::unexpected(bytes.error());
  auto picture = decode_picture(*bytes);
  // Releases the encoded picture, up to 256 MiB, before cut_area() allocates its result beside the
  // decoded desktop.
  bytes->clear();
  bytes->shrink_to_fit();
  if (!picture) return tl::unexpected(picture.error());
  return cut_area(*picture, *monitors, area);
}

tl::expected<std::string, std::string> take_picture_file(const std::string& path) {
  // Links are refused, and a FIFO can't hold up the open. Later checks use this descriptor, not
  // the path, so they describe the file that is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    return tl::unexpected(fmt::format("can't open the picture: {}", std::strerror(errno)));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0)
    return tl::unexpected(fmt::format("can't read the picture: {}", std::strerror(errno)));
  if (!S_ISREG(st.st_mode)) return tl::unexpected(std::string("the picture is not a file"));
  // Another user's file in a shared folder could be anything, and isn't ours to remove.
  if (st.st_uid != ::geteuid())
    return tl::unexpected(std::string("the picture file belongs to another user"));
  // Removed before anything else can fail, and only if the name still means this file.
  struct stat named {};
  // The device and inode numbers tell whether the path still names the opened file. Reading goes
  // on after the removal, as the open descriptor keeps the contents until it is closed.
  if (::lstat(path.c_str(), &named) == 0 && named.st_dev == st.st_dev && named.st_ino == st.st_ino)
    ::unlink(path.c_str());
  if (st.st_size > kMaxPictureBytes) return tl::unexpected(std::string("the picture is too large"));
  std::string bytes;
  bytes.reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      return tl::unexpected(fmt::format("can't read the picture: {}", std::strerror(errno)));
    if (n == 0) break;
    // The size from fstat() is only a snapshot; a file that grows while being read is stopped here
    // at the same cap.
    if (bytes.size() + static_cast<size_t>(n) > static_cast<size_t>(kMaxPictureBytes))
      return tl::unexpected(std::string("the picture is too large"));
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return bytes;
}

tl::expected<RgbaImage, std::string> decode_picture(const std::string& bytes) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  // Refuses pictures past the pixel cap before their pixels are allocated.
  g_signal_connect(loader, "size-prepared",
                   G_CALLBACK(+[](GdkPixbufLoader* l, gint width, gint height, gpointer) {
                     // The handler can't fail the load itself, so it shrinks the picture to 1x1,
                     // which the width check after loading then refuses.
                     if (int64_t{width} * height > kMaxPicturePixels)
                       gdk_pixbuf_loader_set_size(l, 1, 1);
                   }),
                   nullptr);
  GError* error = nullptr;
  const bool written = gdk_pixbuf_loader_write(
      loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &error);
  // A loader must be closed before its last reference goes, even after a failed write. In that
  // case `error` is already set and must not be passed again, so the first reason is the one
  // reported.
  const bool closed = gdk_pixbuf_loader_close(loader, written ? &error : nullptr);
  if (!written || !closed) {
    g_object_unref(loader);
    return tl::unexpected("the picture is unreadable: " + take_error(error));
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  // The pixbuf belongs to the loader and is copied out below before the loader is released.
  // Refusing widths up to 1 catches the pictures shrunk above, and with them any picture really
  // one pixel wide.
  if (!pixbuf || gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
      gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || gdk_pixbuf_get_width(pixbuf) <= 1) {
    g_object_unref(loader);
    return tl::unexpected(std::string("the picture is unreadable"));
  }
  RgbaImage out;
  out.width = static_cast<uint32_t>(gdk_pixbuf_get_width(pixbuf));
  out.height = static_cast<uint32_t>(gdk_pixbuf_get_height(pixbuf));
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  out.pixels.resize(size_t{out.width} * out.height * 4);
  for (uint32_t y = 0; y < out.height; ++y) {
    // Rows may be padded, so each starts at a multiple of the stride. With 3 channels, a row of
    // 1366 pixels holds 4098 bytes but may take 4100.
    const guchar* src = pixels + size_t(y) * stride;
    uint8_t* dest = out.pixels.data() + size_t{y} * out.width * 4;
    for (uint32_t x = 0; x < out.width; ++x, src += channels, dest += 4) {
      dest[0] = src[0];
      dest[1] = src[1];
      dest[2] = src[2];
      dest[3] = 255;  // the screen as it is seen: opaque
    }
  }
  g_object_unref(loader);
  return out;
}

tl::expected<RgbaImage, std::string> cut_area(const RgbaImage& desktop,
                                              const std::vector<ScreenRect>& monitors,
                                              const ScreenRect& area) {
  if (monitors.empty()) return tl::unexpected(std::string(kNotFoundMonitor));
  // The bounding box maps to the whole picture. Its left or top can be negative when a monitor
  // lies left of or above the origin, hence the subtraction of both further down.
  ScreenRect box = monitors.front();
  for (const auto& m : monitors) {
    box.left = std::min(box.left, m.left);
    box.top = std::min(box.top, m.top);
    box.right = std::max(box.right, m.right);
    box.bottom = std::max(box.bottom, m.bottom);
  }
  const double box_width = double(box.right) - box.left;
  const double box_height = double(box.bottom) - box.top;
  if (box_width <= 0 || box_height <= 0 || desktop.width == 0 || desktop.height == 0)
    return tl::unexpected(std::string(kGetRgbaDataFailed));
  // One scale for both sides, or the picture is not of these screens.
  const double scale = desktop.width / box_width;
  // The scale comes from the widths and the height must agree with it, within a margin for
  // rounding. For a 3840x1080 box, a picture 5760 wide gives scale 1.5 and an expected height of
  // 1620; 1618 passes, 1617 is off by 3, more than the 2.5 allowed.
  if (std::abs(desktop.height - box_height * scale) > 1.0 + scale)
    return tl::unexpected(fmt::format("the desktop's picture ({}x{}) doesn't match the screens",
                                      desktop.width, desktop.height));
  // Edges are scaled and rounded, not sizes, so two areas that share an edge meet in the picture
  // without a gap or overlap.
  auto at = [&](double v) { return static_cast<int64_t>(std::llround(v * scale)); };
  // Clamping keeps the copy below inside the picture. An area partly outside is trimmed rather
  // than refused, so the result can be smaller than asked for.
  const int64_t left = std::clamp<int64_t>(at(double(area.left) - box.left), 0, desktop.width);
  const int64_t top = std::clamp<int64_t>(at(double(area.top) - box.top), 0, desktop.height);
  const int64_t right = std::clamp<int64_t>(at(double(area.right) - box.left), 0, desktop.width);
  const int64_t bottom = std::clamp<int64_t>(at(double(area.bottom) - box.top), 0, desktop.height);
  if (right <= left || bottom <= top)
    return tl::unexpected(std::string("the area is not on the desktop's picture"));
  RgbaImage out;
  // The result is in the picture's pixels: at scale 1.5 an area 1920 wide comes out 2880 wide.
  out.width = static_cast<uint32_t>(right - left);
  out.height = static_cast<uint32_t>(bottom - top);
  out.pixels.resize(size_t{out.width} * out.height * 4);
  // Each row is copied on its own, as the picture's rows are longer than the area's unless it
  // spans the full width.
  for (uint32_t y = 0; y < out.height; ++y)
    std::memcpy(out.pixels.data() + size_t{y} * out.width * 4,
                desktop.pixels.data() + ((size_t(top) + y) * desktop.width + size_t(left)) * 4,
                size_t{out.width} * 4);
  return out;
}

}  // namespace tovalo::platform
