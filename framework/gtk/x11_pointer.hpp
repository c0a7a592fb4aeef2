#pragma once
// The pointer position, readable from any thread: it uses an X connection of its own, so it never
// touches GDK's, which belongs to the main thread.

#include <mutex>
#include <string>

#include "framework/geometry.hpp"
#include "framework/result.hpp"

typedef struct _XDisplay Display;

namespace framework::gtk {

class X11Pointer {
 public:
  X11Pointer() = default;
  ~X11Pointer();
  X11Pointer(const X11Pointer&) = delete;
  X11Pointer& operator=(const X11Pointer&) = delete;

  Status open(const std::string& display_name);
  // Physical pixels on the root window.
  Result<CursorPosition> position();

 private:
  std::mutex mutex_;
  Display* display_ = nullptr;
};

}  // namespace framework::gtk
