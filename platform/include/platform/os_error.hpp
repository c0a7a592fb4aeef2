#pragma once
// A failed system call as the desktop reports it: its description and its numeric code.

#include <cstdint>
#include <string>

namespace tovalo::platform {

struct OsError {
  std::string message;  // the error's own description, possibly empty
  uint32_t code = 0;    // 0 for a call that reported success but gave nothing back
};

}  // namespace tovalo::platform
