#pragma once
// The screen captures kept for the ChatGPT questions that refer to them by id.

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tovalo::screen {

struct Capture {
  std::string id;    // "screen-N"
  std::string full;  // the data URL of the full-size JPEG
};

// The four newest captures, oldest first; a managed state for the life of the process. The
// lock is held only to add or to copy one out.
class Screens {
 public:
  static constexpr size_t kKept = 4;

  void add_capture(Capture capture);
  // The full data URL of the oldest capture whose id equals `id` byte for byte.
  std::optional<std::string> find_capture(std::string_view id) const;

 private:
  mutable std::mutex mutex_;
  std::deque<Capture> captures_;
};

}  // namespace tovalo::screen
