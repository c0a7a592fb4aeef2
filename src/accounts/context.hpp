#pragma once
// Everything the account code reaches outside itself, in one value: endpoints, the HTTP
// client's settings, the clock, random bytes, the browser and the durations. The program
// builds it from the build settings; tests point it at local fakes with short waits.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "framework/app.hpp"
#include "net/http_client.hpp"
#include "net/random.hpp"
#include "platform/browser.hpp"

namespace tovalo::accounts {

using Json = framework::Json;

struct GoogleEndpoints {
  std::string accounts_origin;  // consent page: /o/oauth2/v2/auth
  std::string oauth_origin;     // /token and /revoke
  std::string api_origin;       // Calendar: /calendar/v3/...
  std::string calendar_scope = "https://www.googleapis.com/auth/calendar.readonly";
  std::string default_client_id;  // from the build; empty in the repository
  std::string default_client_secret;
};

// The OpenAI sign-in host (authorize, token, key set; also the ID tokens' issuer), the API
// host, whose "/v1" is the base of questions and models, and ChatGPT's web host (the usage page).
struct OpenaiEndpoints {
  std::string auth_origin;
  std::string api_origin;
  std::string chatgpt_web_origin;

  std::string authorize_url() const { return auth_origin + "/api/accounts/authorize"; }
  std::string token_url() const { return auth_origin + "/api/accounts/oauth/token"; }
  std::string api_base() const { return api_origin + "/v1"; }
  std::string usage_page() const { return chatgpt_web_origin + "/#settings/Usage"; }
};

struct AccountsContext {
  GoogleEndpoints google;
  OpenaiEndpoints openai;
  http::Settings http;                 // user agent, total time-out, cap on bodies
  std::function<uint64_t()> now_unix;  // whole seconds, 0 before 1970
  http::RandomSource random = http::system_random_bytes;
  std::shared_ptr<platform::Browser> browser;
  std::chrono::milliseconds sign_in_wait = std::chrono::seconds(300);
  std::chrono::milliseconds calendar_poll_period = std::chrono::seconds(300);
  std::chrono::milliseconds reminder_period = std::chrono::seconds(15);
  // A Calendar request refused for a rate limit or a server fault waits this long before the
  // first retry, doubling after each, and never longer than the limit.
  std::chrono::milliseconds google_retry_base = std::chrono::seconds(1);
  std::chrono::milliseconds google_retry_limit = std::chrono::seconds(60);
  // The ChatGPT sign-in's preferred loopback port; any free port when it can't be bound.
  uint16_t chatgpt_sign_in_port = 1455;
  // Runs after a Google sign-in has stored its account, without being awaited (the calendar
  // refresh).
  std::function<void(const framework::App&)> after_google_sign_in;
  // Runs after each accounts:changed, with no account lock held (the ChatGPT shortcut follows
  // the sign-in); must not wait for the main thread.
  std::function<void(const framework::App&)> after_accounts_changed;

  // How long a command that needs an account waits for the stored accounts at start-up (the
  // key store's two look-ups fit in it).
  std::chrono::milliseconds accounts_wait = std::chrono::seconds(35);

  // A streamed answer may rightly take minutes: it fails only once nothing came for this long.
  std::chrono::milliseconds answer_idle_limit = std::chrono::seconds(90);

  // A fresh client for one request, on the runtime's blocking pool.
  http::Client http_client() const;
  // The same for a streamed answer: the idle limit in place of the total time-out.
  http::Client streaming_client() const;
};

// Holds the program's accounts context, for the setup step that starts the loops and for what
// follows every change of an account.
struct AccountsHandle {
  std::shared_ptr<AccountsContext> context;
};

// The program's own: the build's endpoints, the system clock and random source.
std::shared_ptr<AccountsContext> program_accounts_context(
    std::shared_ptr<platform::Browser> browser);

// Seconds since the Unix epoch, 0 when the clock reads earlier; saturating addition for expiries.
uint64_t system_now_unix();
uint64_t add_seconds(uint64_t now, uint64_t seconds);

}  // namespace tovalo::accounts
