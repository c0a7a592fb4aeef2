#include "accounts/google/tokens.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "accounts/google/client.hpp"
#include "accounts/states.hpp"
#include "accounts/status.hpp"
#include "accounts/vault.hpp"
#include "events/outbox.hpp"

namespace tovalo::accounts {

boost::asio::awaitable<tl::expected<std::string, std::string>> google_access_token(
    framework::App app, std::shared_ptr<AccountsContext> context, uint64_t generation,
    std::optional<std::string> rejected) {
  auto& google = app.state<Google>();
  Creds creds;
  // One renewal at a time: a fetch that finds one in flight waits for it and then takes the
  // token it stored, so overlapping refreshes don't each spend a token request.
  for (;;) {
    std::optional<std::string> cached;
    bool fresh = false;
    {
      std::lock_guard lock(google.mutex);
      if (!google.creds) co_return tl::unexpected(std::string("not connected"));
      if (google.generation != generation)
        co_return tl::unexpected(std::string(kGoogleAccountChanged));
      creds = *google.creds;
      cached = google.access_token;
      fresh = cached && cached != rejected &&
              add_seconds(context->now_unix(), 60) < google.access_expiry;
      if (!fresh && !google.renewing) {
        google.renewing = true;
        break;
      }
    }
    if (fresh) co_return *cached;
    boost::asio::steady_timer pause(co_await boost::asio::this_coro::executor,
                                    std::chrono::milliseconds(20));
    co_await pause.async_wait(boost::asio::use_awaitable);
  }
  struct EndRenewal {
    Google& google;
    ~EndRenewal() {
      std::lock_guard lock(google.mutex);
      google.renewing = false;
    }
  } end_renewal{google};

  GoogleClient client = google_client(app, *context);
  // The stored refresh token belongs to the client it was issued to; another client's secret
  // would only make Google refuse it.
  std::string secret = client.client_id == creds.client_id ? client.client_secret : "";
  http::FormPairs form = {{"grant_type", "refresh_token"},
                          {"refresh_token", creds.refresh_token},
                          {"client_id", creds.client_id}};
  if (!secret.empty()) form.emplace_back("client_secret", secret);
  auto answer = co_await google_token_request(*context, std::move(form));
  if (answer) {
    uint64_t until = add_seconds(context->now_unix(), answer->expires_in);
    std::lock_guard lock(google.mutex);
    // A renewal of the account before a disconnect and a new sign-in is not the new one's.
    if (google.generation != generation)
      co_return tl::unexpected(std::string(kGoogleAccountChanged));
    google.access_token = answer->access_token;
    google.access_expiry = until;
    co_return answer->access_token;
  }
  if (answer.error().code != std::optional<std::string>("invalid_grant"))
    co_return tl::unexpected(answer.error().message);

  {
    // Tested, dropped and removed from the vault under one hold, as a sign-in stores under it:
    // the refusal of an old account's token never signs a newer one out.
    std::lock_guard lock(google.mutex);
    if (google.generation != generation)
      co_return tl::unexpected(std::string(kGoogleAccountChanged));
    ++google.generation;
    google.creds.reset();
    google.access_token.reset();
    google.upcoming.clear();
    google.error = kGoogleDisconnected;
    app.state<Vault>().remove_google();
  }
  google.reminder_wake.notify();
  emit_calendar(app, Json::array());
  emit_accounts_changed(app);
  co_return tl::unexpected(std::string(kGoogleDisconnected));
}

void set_google_error(const framework::App& app, std::optional<std::string> error,
                      uint64_t generation) {
  auto* google = app.try_state<Google>();
  if (!google) return;
  {
    std::lock_guard lock(google->mutex);
    if (google->generation != generation) return;
    google->error = std::move(error);
  }
  emit_accounts_changed(app);
}

}  // namespace tovalo::accounts
