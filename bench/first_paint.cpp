// Starts a program and reports the time from exec until a pixel of the screen takes a colour:
// the moment the page has painted that pixel. Polls the composited root window with XGetImage.
//   first_paint <x> <y> <rrggbb> <timeout-ms> <program> [args...]
// Prints the milliseconds and the started program's pid; the program keeps running.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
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

  auto start = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawn(&pid, argv[5], nullptr, nullptr, argv + 5, environ) != 0) {
    std::perror("first_paint: spawn");
    return 2;
  }
  for (;;) {
    XImage* image = XGetImage(display, root, x, y, 1, 1, AllPlanes, ZPixmap);
    unsigned long pixel = image ? (XGetPixel(image, 0, 0) & 0xffffff) : ~0ul;
    if (image) XDestroyImage(image);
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
