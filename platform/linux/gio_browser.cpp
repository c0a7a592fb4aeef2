#include "platform/linux/gio_browser.hpp"

#include <gio/gio.h>

namespace tovalo::platform {

namespace {

// GIO starts the handler from its desktop entry with an argument vector: the URL is never
// seen by a shell.
class GioBrowser final : public Browser {
 public:
  tl::expected<void, std::string> open_in_browser(const std::string& url) override {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return {};
    if (error) g_error_free(error);
    return tl::unexpected(std::string(kBrowserFailure));
  }
};

}  // namespace

std::unique_ptr<Browser> make_desktop_browser() { return std::make_unique<GioBrowser>(); }

}  // namespace tovalo::platform
