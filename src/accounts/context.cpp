/*
 * Makes HTTP clients from the context's settings, fills in the context the program runs with, and
 * supplies time in whole seconds.
 */
#include "accounts/context.hpp"

#include <limits>

#include "app/runtime.hpp"
#include "endpoints.hpp"

namespace tovalo::accounts {

http::Client AccountsContext::http_client() const {
  return http::Client(Runtime::get().blocking_pool(), http);
}

http::Client AccountsContext::streaming_client() const {
  // Works on a copy, so http_client() keeps its total time-out.
  http::Settings settings = http;
  settings.total_timeout = std::chrono::milliseconds(0);
  settings.idle_timeout = answer_idle_limit;
  return http::Client(Runtime::get().blocking_pool(), settings);
}

std::shared_ptr<AccountsContext> program_accounts_context(
    std::shared_ptr<platform::Browser> browser) {
  // Fields not assigned below, such as the waits and the sign-in port, keep the defaults from the
  // struct.
  auto c = std::make_shared<AccountsContext>();
  c->google.accounts_origin = endpoints::kGoogleAccountsOrigin;
  c->google.oauth_origin = endpoints::kGoogleOauthOrigin;
  c->google.api_origin = endpoints::kGoogleApiOrigin;
  c->google.default_client_id = endpoints::kGoogleClientId;
  c->google.default_client_secret = endpoints::kGoogleClientSecret;
  c->openai.auth_origin = endpoints::kOpenaiAuthOrigin;
  c->openai.api_origin = endpoints::kOpenaiApiOrigin;
  c->openai.chatgpt_web_origin = endpoints::kChatgptWebOrigin;
  c->now_unix = system_now_unix;
  c->browser = std::move(browser);
  return c;
}

uint64_t system_now_unix() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A negative count cast to unsigned would wrap: -1 would become the largest time there is.
  return seconds < 0 ? 0 : static_cast<uint64_t>(seconds);
}

uint64_t add_seconds(uint64_t now, uint64_t seconds) {
  // Compares with the room left, since now + seconds could wrap before a test. With now 5 below
  // the maximum, adding 10 gives the maximum.
  return seconds > std::numeric_limits<uint64_t>::max() - now ? std::numeric_limits<uint64_t>::max()
                                                              : now + seconds;
}

}  // namespace tovalo::accounts
