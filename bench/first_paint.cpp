// Starts a program and reports the time from exec until a pixel of the screen takes a colour:
// the moment the page has painted that pixel. Polls the composited root window with XGetImage.
//   first_paint <x> <y> <rrggbb> <timeout-ms> <program> [args...]
// Prints the milliseconds (or "timeout") and the started program's pid; the program keeps
// running. Refuses to start it while the pixel already has the colour (a window left over from
// an earlier run, say), which would otherwise read as an instant paint.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: first_paint <x> <y> <rrggbb> <timeout-ms> <program> [args...]\n");
    return 2;
  }
  int x = std::atoi(argv[1]), y = std::atoi(argv[2]);
  unsigned long want = std::strtoul(argv[3], nullptr, 16);
  auto limit = std::chrono::milliseconds(std::atoi(argv[4]));
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "first_paint: no display\n");
    return 2;
  }
  Window root = DefaultRootWindow(display);
  auto pixel_at = [&] {
    XImage* image = XGetImage(display, root, x, y, 1, 1, AllPlanes, ZPixmap);
    unsigned long pixel = image ? (XGetPixel(image, 0, 0) & 0xffffff) : ~0ul;
    if (image) XDestroyImage(image);
    return pixel;
  };
  if (pixel_at() == want) {
    std::fprintf(stderr, "first_paint: the pixel %d,%d has that colour before the start\n", x, y);
    return 2;
  }

  auto start = std::chrono::steady_clock::now();
  pid_t pid;
  if (int error = posix_spawn(&pid, argv[5], nullptr, nullptr, argv + 5, environ); error != 0) {
    std::fprintf(stderr, "first_paint: cannot start %s: %s\n", argv[5], std::strerror(error));
    return 2;
  }
  for (;;) {
    unsigned long pixel = pixel_at();
    auto elapsed = std::chrono::steady_clock::now() - start;
    if (pixel == want) {
      std::printf("%.0f %d\n", std::chrono::duration<double, std::milli>(elapsed).count(), pid);
      return 0;
    }
    if (elapsed > limit) {
      std::printf("timeout %d\n", pid);
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}
