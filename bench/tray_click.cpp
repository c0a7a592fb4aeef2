// Clicks an item of a running program's tray menu as a tray host does (the dbusmenu Event
// "clicked" on the session bus, from a connection made beforehand, so that no sender's start
// counts) and times what follows from the moment the click is sent:
//
//   tray_click <bus-name> <menu-path> <item-id> quit <pid>
//     the end of the process (pid), then the end of its whole tree (its web processes): "ui tree"
//   tray_click <bus-name> <menu-path> <item-id> window <title> <rrggbb> <timeout-ms>
//     the window of that title created, mapped, and painted (a pixel of its client area, 12 px in
//     from its top-left corner on the composited screen, takes the colour): "created mapped
//     painted", or "timeout" in the place of a time that didn't come
//
// Milliseconds, one line. Find the name, path and item with bench/tray_menu.sh.

#include <gio/gio.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// Last: Xlib's macros would rename the standard library's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "named_window.hpp"

namespace {

using tovalo::bench::find_named;

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The processes whose parent is pid, and theirs, from /proc.
void descendants(int pid, std::vector<int>& out) {
  GDir* dir = g_dir_open("/proc", 0, nullptr);
  if (!dir) return;
  std::vector<int> children;
  while (const char* name = g_dir_read_name(dir)) {
    const int child = std::atoi(name);
    if (child <= 0) continue;
    std::ifstream stat("/proc/" + std::string(name) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (comm) state ppid ...": the name may hold spaces and parentheses.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == pid)
      children.push_back(child);
  }
  g_dir_close(dir);
  for (int child : children) {
    out.push_back(child);
    descendants(child, out);
  }
}

int pidfd(int pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

int time_quit(int pid, const std::function<void()>& click) {
  std::vector<int> tree{pid};
  descendants(pid, tree);
  std::vector<pollfd> fds;
  for (int p : tree) {
    const int fd = pidfd(p);
    if (fd >= 0) fds.push_back({fd, POLLIN, 0});
  }
  if (fds.empty() || tree.front() != pid) {
    std::fprintf(stderr, "tray_click: no process %d\n", pid);
    return 2;
  }
  const auto start = Clock::now();
  click();
  // On CLOCK_MONOTONIC, to set beside a trace of the program's own.
  std::fprintf(stderr, "clicked at %.1f ms\n",
               std::chrono::duration<double, std::milli>(start.time_since_epoch()).count());
  double ui = -1, all = 0;
  size_t left = fds.size();
  while (left > 0) {
    if (poll(fds.data(), fds.size(), 30000) <= 0) {
      std::printf("timeout\n");
      return 1;
    }
    for (size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & POLLIN)) continue;
      close(fds[i].fd);
      fds[i].fd = -1;
      --left;
      all = ms_since(start);
      if (i == 0) ui = all;
    }
  }
  std::printf("%.1f %.1f\n", ui, all);
  return 0;
}

int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

int time_window(const char* title, unsigned long colour, double limit,
                const std::function<void()>& click) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "tray_click: no display\n");
    return 2;
  }
  // The window may go away while it is read.
  XSetErrorHandler(ignore_x_errors);
  const Window root = DefaultRootWindow(d);
  if (find_named(d, root, title)) {
    std::fprintf(stderr, "tray_click: a window \"%s\" is there before the click\n", title);
    return 2;
  }
  const auto start = Clock::now();
  click();
  Window window = 0;
  double created = -1, mapped = -1, painted = -1;
  while (painted < 0 && ms_since(start) < limit) {
    if (!window) {
      window = find_named(d, root, title);
      if (window) created = ms_since(start);
    }
    XWindowAttributes attributes;
    if (window && XGetWindowAttributes(d, window, &attributes) &&
        attributes.map_state == IsViewable) {
      if (mapped < 0) mapped = ms_since(start);
      int x = 0, y = 0;
      Window child = 0;
      XTranslateCoordinates(d, window, root, 12, 12, &x, &y, &child);
      if (XImage* image = XGetImage(d, root, x, y, 1, 1, AllPlanes, ZPixmap)) {
        if ((XGetPixel(image, 0, 0) & 0xffffff) == colour) painted = ms_since(start);
        XDestroyImage(image);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  auto shown = [](double ms) { return ms < 0 ? std::string("timeout") : std::to_string(ms); };
  std::printf("%s %s %s\n", shown(created).c_str(), shown(mapped).c_str(), shown(painted).c_str());
  return painted < 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool quit = argc == 6 && std::strcmp(argv[4], "quit") == 0;
  const bool window = argc == 8 && std::strcmp(argv[4], "window") == 0;
  if (!quit && !window) {
    std::fprintf(stderr,
                 "usage: tray_click <bus-name> <menu-path> <item-id> quit <pid>\n"
                 "       tray_click <bus-name> <menu-path> <item-id> window <title> <rrggbb> "
                 "<timeout-ms>\n");
    return 2;
  }
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::fprintf(stderr, "tray_click: no session bus: %s\n", error->message);
    return 2;
  }
  const char* name = argv[1];
  const char* path = argv[2];
  const int item = std::atoi(argv[3]);
  // Sent, not waited for: the reply may never come from a program that has ended.
  auto click = [&] {
    g_dbus_connection_call(bus, name, path, "com.canonical.dbusmenu", "Event",
                           g_variant_new("(isvu)", item, "clicked", g_variant_new_int32(0), 0u),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  };
  if (quit) return time_quit(std::atoi(argv[5]), click);
  return time_window(argv[5], std::strtoul(argv[6], nullptr, 16), std::atof(argv[7]), click);
}
