/*
 * Runs a browser sign-in from loopback listener to stored account, and the matching disconnect.
 * google_sign_in claims the `busy` flag, lets run_sign_in do the network steps without the Google
 * lock, then takes the lock again to store the result or the error. A cancel reaches the running
 * attempt through the SignInCancel kept in the shared Google state. Storing and forgetting an
 * account both raise `generation`, which makes token renewals begun for the earlier account give
 * up.
 */
#include "accounts/google/sign_in.hpp"

#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "accounts/google/client.hpp"
#include "accounts/oauth.hpp"
#include "accounts/sign_in_listener.hpp"
#include "accounts/states.hpp"
#include "accounts/status.hpp"
#include "accounts/vault.hpp"
#include "base/provider_text.hpp"
#include "events/outbox.hpp"

namespace tovalo::accounts {

namespace {

// Puts the start address and the browser's outcome where the pages read them.
ShowWaiting show_in(const framework::App& app, Google& google) {
  return [app, &google](const std::string& url, const std::optional<std::string>& error) {
    {
      // The hold ends before the event goes out, and address and error change together, so a
      // reader taking the lock never sees one without the other.
      std::lock_guard lock(google.mutex);
      google.sign_in.url = url;
      google.sign_in.browser_error = error;
    }
    emit_accounts_changed(app);
  };
}

// Carries the whole outcome back to google_sign_in, so nothing of a new account enters the shared
// state until every step has succeeded.
struct SignedIn {
  Creds creds;
  std::string access_token;
  uint64_t access_expiry = 0;
};

// Steps from the listener to the token answer; any failure is the sign-in's text.
boost::asio::awaitable<framework::Result<SignedIn>> run_sign_in(
    const AccountsContext& context, const GoogleClient& client, const ShowWaiting& show,
    std::shared_ptr<SignInCancel> cancel) {
  auto executor = co_await boost::asio::this_coro::executor;
  auto listener = listen_for_sign_in(executor, "/", 0, context.random);
  if (!listener) co_return framework::fail(listener.error());
  PkcePair pkce = pkce_pair(context.random);
  std::string state = random_token(context.random, 24);
  // Copied out because the listener is moved into the wait below, while the token request has to
  // repeat the same redirect URI.
  std::string redirect_uri = listener->redirect_uri;
  std::string url =
      google_consent_url(context, client.client_id, redirect_uri, pkce.challenge, state);
  show_start_address(context.browser.get(), listener->start_url, show);

  // Named: GCC 12 frees a braced temporary inside co_await twice.
  SignInConsent consent{std::move(url), state};
  auto query =
      co_await wait_for_sign_in(std::move(*listener), "Google Calendar", std::move(consent),
                                context.sign_in_wait, std::move(cancel));
  // A failed or cancelled wait ends here, before any token request is made.
  if (!query) co_return framework::fail(query.error());
  auto state_it = query->find("state");
  // Checked before `error` and `code` are looked at, so an answer that doesn't belong to this
  // attempt can decide nothing, not even which failure is shown.
  if (state_it == query->end() || state_it->second != state)
    co_return framework::fail("The sign-in answer didn't match. Try again.");
  if (auto error = query->find("error"); error != query->end()) {
    if (error->second == "access_denied")
      co_return framework::fail("Google access wasn't allowed.");
    co_return framework::fail("Google said: " + base::provider_text(error->second));
  }
  auto code = query->find("code");
  if (code == query->end()) co_return framework::fail("Google didn't send a sign-in code.");

  // The verifier leaves the process only here; Google hashes it and compares it with the challenge
  // sent in the consent URL, which ties the code to this attempt.
  http::FormPairs form = {{"grant_type", "authorization_code"},
                          {"client_id", client.client_id},
                          {"code", code->second},
                          {"code_verifier", pkce.verifier},
                          {"redirect_uri", redirect_uri}};
  if (!client.client_secret.empty()) form.emplace_back("client_secret", client.client_secret);
  auto token = co_await google_token_request(context, std::move(form));
  if (!token) co_return framework::fail(token.error().message);
  // An access token alone isn't enough: google_access_token renews with the stored refresh token
  // once the first one runs out.
  if (!token->refresh_token)
    co_return framework::fail(
        "Google didn't send a refresh token. Remove Tovalo's access in your Google Account and "
        "connect again.");
  SignedIn done;
  // The client ID is kept beside the refresh token because later renewals must name the client it
  // was issued to, even if the settings have changed since. A missing ID token only leaves the
  // email empty.
  done.creds = {*token->refresh_token, client.client_id,
                token->id_token ? email_from_id_token(*token->id_token) : std::nullopt};
  done.access_token = token->access_token;
  // Counted from the moment the answer is in. With the clock at 1000 and a lifetime of 3600 the
  // expiry is 4600, and google_access_token hands the token out through 4539, keeping its minute
  // of margin.
  done.access_expiry = add_seconds(context.now_unix(), token->expires_in);
  co_return done;
}

}  // namespace

std::string google_consent_url(const AccountsContext& context, const std::string& client_id,
                               const std::string& redirect_uri, const std::string& challenge,
                               const std::string& state) {
  // "offline" asks for a refresh token, and "consent" makes Google issue one again for a user who
  // had already agreed; without it a repeated sign-in could come back with none and be refused in
  // run_sign_in.
  return http::authorize_url(context.google.accounts_origin + "/o/oauth2/v2/auth",
                             {{"client_id", client_id},
                              {"redirect_uri", redirect_uri},
                              {"response_type", "code"},
                              {"scope", "openid email " + context.google.calendar_scope},
                              {"code_challenge", challenge},
                              {"code_challenge_method", "S256"},
                              {"state", state},
                              {"access_type", "offline"},
                              {"prompt", "consent"}});
}

boost::asio::awaitable<framework::Result<Json>> google_sign_in(
    framework::App app, std::shared_ptr<AccountsContext> context) {
  GoogleClient client = google_client(app, *context);
  auto& google = app.state<Google>();
  if (client.client_id.empty()) {
    // Google would only show its own error page, and the wait would run out minutes later.
    {
      std::lock_guard lock(google.mutex);
      // A running sign-in keeps its own error state, so the busy refusal comes before the missing
      // client is recorded.
      if (google.busy) co_return framework::fail(kGoogleBusy);
      google.error = kGoogleNoClient;
    }
    emit_accounts_changed(app);
    co_return framework::fail(kGoogleNoClient);
  }
  auto cancel = std::make_shared<SignInCancel>();
  {
    std::lock_guard lock(google.mutex);
    // Test and claim share one hold, so of two calls arriving together only one goes on. The
    // cancel handle is put in place under it too, so a cancel finds it as soon as `busy` is set.
    if (google.busy) co_return framework::fail(kGoogleBusy);
    google.busy = true;
    google.error.reset();
    google.sign_in = {cancel, {}, {}};
  }
  emit_accounts_changed(app);

  framework::Result<SignedIn> result = framework::fail("the sign-in ended early");
  // An exception becomes an ordinary failure so that the block below still runs; otherwise `busy`
  // would stay true and later sign-ins would be refused.
  try {
    result = co_await run_sign_in(*context, client, show_in(app, google), cancel);
  } catch (const std::exception& e) {
    result = framework::fail(std::string("the sign-in failed: ") + e.what());
  }
  // A cancel that came while the code was exchanged still keeps the account as it was.
  if (cancel->cancelled()) result = framework::fail(kSignInCancelled);
  {
    std::lock_guard lock(google.mutex);
    google.busy = false;
    google.sign_in = {};
    if (!result) {
      // A cancel is the user's own choice, so it is returned to the caller but not kept as the
      // account's error.
      if (!cancel->cancelled()) google.error = result.error();
    } else {
      // Saved under the Google lock, so a sign-in and a disconnect can't interleave here.
      app.state<Vault>().store_google(result->creds);
      // A renewal still under way for the previous account sees the changed number and drops its
      // token instead of overwriting the one stored here.
      ++google.generation;
      google.creds = result->creds;
      google.access_token = result->access_token;
      google.access_expiry = result->access_expiry;
      google.reminded.clear();
    }
  }
  if (result) google.reminder_wake.notify();
  emit_accounts_changed(app);
  if (!result) co_return framework::fail(result.error());
  // Reached only with the account stored and the lock released; the hook is optional.
  if (context->after_google_sign_in) context->after_google_sign_in(app);
  co_return nullptr;
}

void cancel_google_sign_in(Google& google) {
  // Keeps google_sign_in from replacing or clearing the handle while it is being used.
  std::lock_guard lock(google.mutex);
  google.sign_in.cancel_running();
}

boost::asio::awaitable<framework::Result<Json>> google_disconnect(
    framework::App app, std::shared_ptr<AccountsContext> context) {
  auto& google = app.state<Google>();
  std::optional<Creds> taken;
  {
    std::lock_guard lock(google.mutex);
    // Moving from an optional leaves it engaged with an emptied value, so the reset below is what
    // really marks the account as gone.
    taken = std::move(google.creds);
    ++google.generation;
    google.creds.reset();
    google.access_token.reset();
    google.upcoming.clear();
    google.error.reset();
    // Under the hold, as a sign-in stores: a sign-in ending now can't be removed after it.
    app.state<Vault>().remove_google();
  }
  google.reminder_wake.notify();
  emit_calendar(app, Json::array());
  emit_accounts_changed(app);
  // Revoking comes last and its answer is dropped: the account is already forgotten here, whatever
  // Google replies. With no account connected there is nothing to send.
  if (taken) {
    auto client = context->http_client();
    auto request = http::form_post(context->google.oauth_origin + "/revoke",
                                   {{"token", taken->refresh_token}});
    (void)co_await client.send(std::move(request), boost::asio::use_awaitable);
  }
  co_return nullptr;
}

}  // namespace tovalo::accounts
