#pragma once
// A browser for sign-in tests. Given the listener's loopback start address it fetches it from a
// thread, as a browser would, follows the redirect to the consent page (keeping the cookie),
// reads the consent query, and plays the provider's redirect itself, with a query the test
// scripts from what the consent asked for (state, redirect_uri, …), sending the cookie back.
// No script answer means the user never comes back. Any other address is only kept.

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/browser.hpp"

namespace tovalo::testing {

struct Consent {
  std::string url;
  std::vector<std::pair<std::string, std::string>> pairs;  // decoded, in order
  std::string value(const std::string& name) const;
};

class FakeSignInBrowser final : public platform::Browser {
 public:
  // Given the consent, the raw query to send back to redirect_uri (none: no callback).
  using Script = std::function<std::optional<std::string>(const Consent&)>;

  explicit FakeSignInBrowser(Script script = {}) : script_(std::move(script)) {}
  ~FakeSignInBrowser() override;

  tl::expected<void, std::string> open_in_browser(const std::string& url) override;

  void set_script(Script script);
  // Like a real browser's start: a process (a shell that sleeps) whose command line holds the
  // address it was given, alive while the browser works, and a pause before the first fetch.
  void show_in_process_list(std::chrono::milliseconds start_up);
  std::vector<Consent> opened() const;
  // The page bodies the listener answered the callbacks with.
  std::vector<std::string> pages() const;

 private:
  mutable std::mutex mutex_;
  Script script_;
  std::vector<Consent> opened_;
  std::vector<std::string> pages_;
  std::vector<std::thread> threads_;
  bool show_process_ = false;
  std::chrono::milliseconds start_up_{0};
};

}  // namespace tovalo::testing
