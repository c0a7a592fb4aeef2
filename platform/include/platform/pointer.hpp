#pragma once
// The pointer, the Ctrl keys and the primary mouse button, read together in one query.

#include <string>
#include <tl/expected.hpp>

namespace tovalo::platform {

struct PointerState {
  double x = 0;  // virtual screen, physical pixels
  double y = 0;
  bool ctrl_down = false;     // either Ctrl key
  bool primary_down = false;  // the primary button, after any left-handed button swap
};

class Pointer {
 public:
  virtual ~Pointer() = default;
  // Callable from any thread.
  virtual tl::expected<PointerState, std::string> query() = 0;
};

}  // namespace tovalo::platform
