#include "platform/linux/gio_browser.hpp"

#include <gio/gio.h>
#include <pthread.h>

#include <future>
#include <system_error>
#include <thread>

#include "gio_mpris_bus.hpp"

namespace tovalo::platform {

namespace {

// GIO starts the handler from its desktop entry with an argument vector: the URL is never
// seen by a shell.
class GioBrowser final : public Browser {
 public:
  tl::expected<void, std::string> open_in_browser(const std::string& url) override {
    // GIO connects to the session bus before it starts the handler, with no bound of its own: a
    // bus that never answers would hold the caller (the main thread, for open_link) for good.
    // The launch runs on a thread of its own, and is waited for as long as a connection is.
    auto launched = std::make_shared<std::promise<bool>>();
    auto result = launched->get_future();
    try {
      std::thread([launched, url] {
        pthread_setname_np(pthread_self(), "tovalo-launch");
        GError* error = nullptr;
        bool ok = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error);
        if (error) g_error_free(error);
        launched->set_value(ok);
      }).detach();
    } catch (const std::system_error&) {
      return tl::unexpected(std::string(kBrowserFailure));
    }
    if (result.wait_for(kConnectBound) != std::future_status::ready || !result.get())
      return tl::unexpected(std::string(kBrowserFailure));
    return {};
  }
};

}  // namespace

std::unique_ptr<Browser> make_desktop_browser() { return std::make_unique<GioBrowser>(); }

}  // namespace tovalo::platform
