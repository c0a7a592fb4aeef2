#pragma once
// What the X server and the window manager say about a window, read on a connection of the
// test's own: the ground truth the backend's answers are checked against.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace e2e {

class X11Probe {
 public:
  X11Probe();
  ~X11Probe();
  X11Probe(const X11Probe&) = delete;
  X11Probe& operator=(const X11Probe&) = delete;

  // Atom-valued properties by name ("_NET_WM_WINDOW_TYPE", "_NET_WM_STATE").
  std::vector<std::string> atoms(uint64_t window, const char* property);
  std::vector<long> cardinals(uint64_t window, const char* property, const char* type);
  bool viewable(uint64_t window);
  std::optional<bool> accepts_input(uint64_t window);  // WM_HINTS input
  struct SizeHints {
    int min_width = 0, min_height = 0, max_width = 0, max_height = 0;
  };
  std::optional<SizeHints> size_hints(uint64_t window);
  // Rectangles of the input shape; none means the window lets every click through.
  int input_rectangles(uint64_t window);
  uint64_t active_window();
  void warp_pointer(int x, int y);
  // As another client (xdotool windowmove) does; the window manager carries it out.
  void move_window(uint64_t window, int x, int y);
  // As a window manager's close button does.
  void request_close(uint64_t window);

 private:
  Display* display_;
};

}  // namespace e2e
