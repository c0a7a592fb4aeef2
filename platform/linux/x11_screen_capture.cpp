/*
 * Finds the monitor under a point and copies a screen area into an RGBA picture. The capture
 * checks the visual and the area, then reads the area from top to bottom in bands, each converted
 * straight into its place in the output. One shared-memory band is set up before the loop and
 * reused; if that setup fails, each band is fetched with a plain XGetImage instead. A band that
 * can't be read fails the whole capture, so no partly filled picture is returned.
 */
#include "platform/linux/x11_screen_capture.hpp"

// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
// clang-format on
#include <fmt/format.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <bit>
#include <memory>

#include "x11_connection.hpp"

namespace tovalo::platform {
namespace {

// The screen is read in bands of this many rows: the shared segment (or the reply of a plain
// read) stays a few megabytes whatever the size of the monitor, and only the RGBA picture
// grows with it.
constexpr uint32_t kBandRows = 256;

// XDestroyImage is a macro.
struct ImageDeleter {
  void operator()(XImage* image) const { XDestroyImage(image); }
};

// The right and bottom edges are outside: with monitors 1920 wide side by side, x = 1920 belongs
// to the second alone. The sums are 64-bit so that they can't overflow.
bool contains(const XRRMonitorInfo& m, int32_t x, int32_t y) {
  return x >= m.x && y >= m.y && int64_t{x} < int64_t{m.x} + m.width &&
         int64_t{y} < int64_t{m.y} + m.height;
}

bool has_randr_monitors(Display* display) {
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  return XRRQueryExtension(display, &event_base, &error_base) &&
         XRRQueryVersion(display, &major, &minor) && (major > 1 || (major == 1 && minor >= 5));
}

// One colour channel of a TrueColor pixel: where its bits are and how many.
struct Channel {
  unsigned long mask = 0;
  int shift = 0;
  int bits = 0;

  // A green mask of 0x7e0 gives shift 5 and bits 6. For an empty mask countr_zero would return the
  // full width of the type, and shifting by that is undefined, hence the 0.
  explicit Channel(unsigned long m)
      : mask(m), shift(m ? std::countr_zero(m) : 0), bits(std::popcount(m)) {}

  uint8_t value(unsigned long pixel) const {
    // Without this, an empty mask would make `top` zero and the division below would fail.
    if (bits == 0) return 0;
    const unsigned long v = (pixel & mask) >> shift;
    // Wider channels keep their highest eight bits: a 10-bit 1023 becomes 255.
    if (bits >= 8) return static_cast<uint8_t>(v >> (bits - 8));
    const unsigned long top = (1ul << bits) - 1;
    // Narrower channels are scaled so that full intensity reaches 255; adding half of `top` rounds
    // to nearest. With 5 bits, 16 gives (4080 + 15) / 31 = 132 and 31 gives 255.
    return static_cast<uint8_t>((v * 255 + top / 2) / top);
  }
};

// Copies `rows` rows of a read band into the RGBA picture.
void convert_band(XImage* band, const Visual* visual, uint32_t width, uint32_t rows, uint8_t* out) {
  // The usual layout of 24-bit screens (little-endian B, G, R, pad), without a per-pixel call.
  if (band->bits_per_pixel == 32 && band->byte_order == LSBFirst && visual->red_mask == 0xff0000 &&
      visual->green_mask == 0xff00 && visual->blue_mask == 0xff) {
    for (uint32_t y = 0; y < rows; ++y) {
      // Each row starts from bytes_per_line, since Xlib may pad rows beyond width * 4. The output
      // has no padding, so `out` just runs on.
      const auto* src =
          reinterpret_cast<const uint8_t*>(band->data) + size_t{y} * band->bytes_per_line;
      for (uint32_t x = 0; x < width; ++x, src += 4, out += 4) {
        out[0] = src[2];
        out[1] = src[1];
        out[2] = src[0];
        // The fourth source byte is padding, not alpha, so the picture is made opaque.
        out[3] = 255;
      }
    }
    return;
  }
  // Other depths, masks and byte orders come here; XGetPixel hides the image's layout and the
  // masks pick out the channels.
  const Channel red(visual->red_mask), green(visual->green_mask), blue(visual->blue_mask);
  for (uint32_t y = 0; y < rows; ++y) {
    for (uint32_t x = 0; x < width; ++x, out += 4) {
      const unsigned long pixel = XGetPixel(band, static_cast<int>(x), static_cast<int>(y));
      out[0] = red.value(pixel);
      out[1] = green.value(pixel);
      out[2] = blue.value(pixel);
      out[3] = 255;
    }
  }
}

// A shared-memory image of one band, attached to the server; empty when the server can't
// share memory with us (another host, or no MIT-SHM).
class SharedBand {
 public:
  SharedBand(x11::Connection& c, Visual* visual, int depth, uint32_t width, bool wanted) : c_(c) {
    if (!wanted || !XShmQueryExtension(c.display())) return;
    // This creates only the client's description of the image, without pixels. It comes first
    // because the segment's size depends on the bytes_per_line it works out.
    image_ =
        XShmCreateImage(c.display(), visual, depth, ZPixmap, nullptr, &info_, width, kBandRows);
    if (image_ == nullptr) return;
    info_.shmid = shmget(IPC_PRIVATE, size_t(image_->bytes_per_line) * kBandRows, IPC_CREAT | 0600);
    if (info_.shmid < 0) {
      release();
      return;
    }
    info_.shmaddr = static_cast<char*>(shmat(info_.shmid, nullptr, 0));
    // Marked for removal at once: it goes when both sides have detached, even if we crash.
    shmctl(info_.shmid, IPC_RMID, nullptr);
    // shmat reports failure as -1, not null. It is reset to null so that release() doesn't try to
    // detach it.
    if (info_.shmaddr == reinterpret_cast<char*>(-1)) {
      info_.shmaddr = nullptr;
      release();
      return;
    }
    image_->data = info_.shmaddr;
    info_.readOnly = False;
    x11::ErrorTrap trap(c);
    XShmAttach(c.display(), &info_);
    // XShmAttach has no reply, so a refusal, as from a server on another host, shows only after a
    // sync. Linux still lets the server attach the segment marked for removal, because this
    // process holds it.
    if (trap.synced()) {
      release();
      return;
    }
    attached_ = true;
  }
  ~SharedBand() { release(); }
  SharedBand(const SharedBand&) = delete;
  SharedBand& operator=(const SharedBand&) = delete;

  XImage* image() const { return attached_ ? image_ : nullptr; }

  bool read(::Window root, int x, int y, uint32_t rows) {
    // XShmGetImage takes the number of rows from the image, so the last, shorter band needs this.
    // `rows` must not exceed kBandRows, the height the segment was sized for, and image() must be
    // non-null.
    image_->height = static_cast<int>(rows);
    x11::ErrorTrap trap(c_);
    const bool ok = XShmGetImage(c_.display(), root, image_, x, y, AllPlanes);
    return ok && !trap.synced();
  }

 private:
  // Used by the destructor and by each failed step of the constructor, so it undoes just what was
  // set up and resets it. The server detaches first, and the sync makes sure it has done so before
  // the memory is unmapped here.
  void release() {
    if (attached_) {
      x11::ErrorTrap trap(c_);
      XShmDetach(c_.display(), &info_);
      trap.synced();
      attached_ = false;
    }
    if (image_ != nullptr) {
      image_->data = nullptr;  // the segment is not Xlib's to free
      XDestroyImage(image_);
      image_ = nullptr;
    }
    if (info_.shmaddr != nullptr) {
      shmdt(info_.shmaddr);
      info_.shmaddr = nullptr;
    }
  }

  x11::Connection& c_;
  XShmSegmentInfo info_{};
  XImage* image_ = nullptr;
  bool attached_ = false;
};

}  // namespace

tl::expected<ScreenRect, std::string> X11ScreenCapture::monitor_at(int32_t x, int32_t y) {
  auto connection = x11::Connection::for_this_thread();
  if (!connection) return tl::unexpected(connection.error());
  x11::Connection& c = **connection;
  if (!has_randr_monitors(c.display())) {
    // Without RandR 1.5 the screen is the one monitor there is.
    const int screen = DefaultScreen(c.display());
    const ScreenRect whole{0, 0, DisplayWidth(c.display(), screen),
                           DisplayHeight(c.display(), screen)};
    if (x >= whole.left && y >= whole.top && x < whole.right && y < whole.bottom) return whole;
    return tl::unexpected(std::string(kNotFoundMonitor));
  }
  int count = 0;
  std::unique_ptr<XRRMonitorInfo, void (*)(XRRMonitorInfo*)> monitors(
      XRRGetMonitors(c.display(), c.root(), True, &count), XRRFreeMonitors);
  for (int i = 0; monitors && i < count; ++i) {
    const XRRMonitorInfo& m = monitors.get()[i];
    // Where monitors overlap, as when mirrored, the first in the list wins.
    if (contains(m, x, y)) return ScreenRect{m.x, m.y, m.x + m.width, m.y + m.height};
  }
  return tl::unexpected(std::string(kNotFoundMonitor));
}

tl::expected<RgbaImage, std::string> X11ScreenCapture::capture(const ScreenRect& area) {
  auto connection = x11::Connection::for_this_thread();
  if (!connection) return tl::unexpected(connection.error());
  x11::Connection& c = **connection;
  Display* display = c.display();
  const int screen = DefaultScreen(display);
  Visual* visual = DefaultVisual(display, screen);
  // Only here do the visual's masks describe the colours directly; in a palette visual a pixel is
  // an index.
  if (visual->c_class != TrueColor)
    return tl::unexpected(std::string("the screen has no true-colour visual"));
  // The server rejects a read that reaches outside the root, and the unsigned sizes below need
  // positive differences.
  if (area.right <= area.left || area.bottom <= area.top ||
      area.right > DisplayWidth(display, screen) || area.bottom > DisplayHeight(display, screen) ||
      area.left < 0 || area.top < 0)
    return tl::unexpected(fmt::format("the area {}x{}+{}+{} is not inside the screen",
                                      area.right - area.left, area.bottom - area.top, area.left,
                                      area.top));

  RgbaImage out;
  out.width = static_cast<uint32_t>(area.right - area.left);
  out.height = static_cast<uint32_t>(area.bottom - area.top);
  // Widened before multiplying, so that a large area doesn't overflow 32 bits.
  out.pixels.resize(size_t{out.width} * out.height * 4);
  const size_t row_bytes = size_t{out.width} * 4;

  SharedBand shared(c, visual, DefaultDepth(display, screen), out.width, shared_memory_);
  for (uint32_t y = 0; y < out.height; y += kBandRows) {
    // A height of 600 is read as 256, 256 and 88 rows, starting at 0, 256 and 512.
    const uint32_t rows = std::min(kBandRows, out.height - y);
    uint8_t* dest = out.pixels.data() + size_t{y} * row_bytes;
    const int top = area.top + static_cast<int>(y);
    if (shared.image() != nullptr) {
      if (!shared.read(c.root(), area.left, top, rows))
        return tl::unexpected(std::string(kGetRgbaDataFailed));
      convert_band(shared.image(), visual, out.width, rows, dest);
      continue;
    }
    x11::ErrorTrap trap(c);
    std::unique_ptr<XImage, ImageDeleter> band(
        XGetImage(display, c.root(), area.left, top, out.width, rows, AllPlanes, ZPixmap));
    // A missing image already means failure; the sync also catches an error that came with one.
    if (!band || trap.synced()) return tl::unexpected(std::string(kGetRgbaDataFailed));
    convert_band(band.get(), visual, out.width, rows, dest);
  }
  return out;
}

}  // namespace tovalo::platform
