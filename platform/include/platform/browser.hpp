#pragma once
// Opening a web address in the user's default browser.

#include <memory>
#include <string>
#include <tl/expected.hpp>

namespace tovalo::platform {

inline constexpr char kBrowserFailure[] = "couldn't open the browser";

class Browser {
 public:
  virtual ~Browser() = default;
  // Hands the URL to the default handler of its scheme, never through a shell. Fails with
  // kBrowserFailure. Callable from any thread.
  virtual tl::expected<void, std::string> open_in_browser(const std::string& url) = 0;
};

}  // namespace tovalo::platform
