/*
 * Signs an account in through the browser and stores it. `chatgpt_connect` marks the shared state
 * busy and takes a copy of the saved account; `run_sign_in` works on that copy alone, from the
 * local listener to the verified ID token, and returns a new account. Only then is the shared
 * account replaced, under the lock, so a failure or a cancel on the way leaves it untouched.
 * `callback_code` and `settle_client_id` judge the browser's answer before a code is exchanged.
 */
#include "accounts/chatgpt/connect.hpp"

#include <boost/asio/this_coro.hpp>

#include "accounts/chatgpt/account_tokens.hpp"
#include "accounts/chatgpt/sign_in_request.hpp"
#include "accounts/oauth.hpp"
#include "accounts/sign_in_listener.hpp"
#include "accounts/states.hpp"
#include "accounts/status.hpp"
#include "base/provider_text.hpp"

namespace tovalo::accounts::chatgpt {

namespace {

constexpr char kMismatch[] = "The sign-in answer didn't match. Try again.";

// Puts the start address and the browser's outcome where the pages read them.
ShowWaiting show_in(const framework::App& app, ChatGpt& chatgpt) {
  // The state is captured by reference, so it must outlive the callback. The event is emitted
  // after the lock is released, so a reader it wakes can take the mutex.
  return [app, &chatgpt](const std::string& url, const std::optional<std::string>& error) {
    {
      std::lock_guard lock(chatgpt.mutex);
      chatgpt.sign_in.url = url;
      chatgpt.sign_in.browser_error = error;
    }
    emit_accounts_changed(app);
  };
}

// From the listener to the checked ID token; any failure is the sign-in's text.
boost::asio::awaitable<framework::Result<Saved>> run_sign_in(const AccountsContext& context,
                                                             const Saved& copy, bool reconsent,
                                                             const ShowWaiting& show,
                                                             std::shared_ptr<SignInCancel> cancel) {
  auto executor = co_await boost::asio::this_coro::executor;
  auto listener =
      listen_for_sign_in(executor, kCallbackPath, context.chatgpt_sign_in_port, context.random);
  // The configured port may be taken; port 0 asks the system for a free one. The redirect address
  // is therefore read from the listener, not built from the configured port.
  if (!listener) listener = listen_for_sign_in(executor, kCallbackPath, 0, context.random);
  if (!listener) co_return framework::fail(listener.error());
  // Three values tie the answer to this attempt: the challenge goes out now and its verifier only
  // with the code exchange, `state` must return in the callback, and `nonce` inside the ID token.
  PkcePair pkce = pkce_pair(context.random);
  std::string state = random_token(context.random, 24);
  std::string nonce = random_token(context.random, 24);
  std::string redirect_uri = listener->redirect_uri;
  std::string url = http::authorize_url(
      context.openai.authorize_url(),
      authorize_params(context.openai,
                       {copy, redirect_uri, state, nonce, pkce.challenge, reconsent}));
  // What is shown is the listener's own start address; the authorize URL goes separately to
  // `wait_for_sign_in`. This must precede the move of the listener below.
  show_start_address(context.browser.get(), listener->start_url, show);

  // Named: GCC 12 frees a braced temporary inside co_await twice.
  SignInConsent consent{std::move(url), state};
  auto query = co_await wait_for_sign_in(std::move(*listener), kServiceName, std::move(consent),
                                         context.sign_in_wait, std::move(cancel));
  if (!query) co_return framework::fail(query.error());
  auto code = callback_code(*query, state);
  if (!code) co_return framework::fail(code.error());
  // Settled before the exchange, since the same id is then used for the token request, the
  // audience check and the stored account.
  auto client_id = settle_client_id(copy.client_id, *query);
  if (!client_id) co_return framework::fail(client_id.error());

  auto tokens = co_await openai_token_request(
      context, code_exchange_form(context.openai, *client_id, *code, pkce.verifier, redirect_uri));
  if (!tokens) {
    if (tokens.error().code == "invalid_grant")
      co_return framework::fail("The sign-in code expired. Try again.");
    co_return framework::fail(tokens.error().message);
  }
  if (!tokens->id_token) co_return framework::fail("OpenAI didn't send an ID token.");
  auto claims = co_await verify_id_token(context, *tokens->id_token, *client_id, nonce);
  if (!claims) co_return framework::fail(claims.error());
  // The context's clock wins when one is set; otherwise the system's is read.
  uint64_t now = context.now_unix ? context.now_unix() : system_now_unix();
  co_return signed_in_account(copy, std::move(*client_id), *tokens, *claims, now);
}

}  // namespace

framework::Result<std::string> callback_code(const CallbackQuery& query, const std::string& state) {
  // The state comes first: an answer that isn't ours says nothing, whatever else it holds.
  auto sent = query.find("state");
  if (sent == query.end() || sent->second != state) return framework::fail(kMismatch);
  // An error outranks a code: a callback with the right state holding both still fails.
  if (auto error = query.find("error"); error != query.end()) {
    if (error->second == "access_denied") return framework::fail("ChatGPT access wasn't allowed.");
    return framework::fail("OpenAI said: " + base::provider_text(error->second));
  }
  auto code = query.find("code");
  if (code == query.end()) return framework::fail("OpenAI didn't send a sign-in code.");
  return code->second;
}

// With "a" stored, a callback naming "a" or no id gives "a", and one naming "b" fails. With
// nothing stored, "b" is accepted and a missing id fails.
framework::Result<std::string> settle_client_id(const std::optional<std::string>& stored,
                                                const CallbackQuery& query) {
  auto answered = query.find("client_id");
  if (stored) {
    if (answered != query.end() && answered->second != *stored)
      return framework::fail("OpenAI answered for a different registration. Try again.");
    return *stored;
  }
  if (answered == query.end()) return framework::fail("OpenAI didn't register Tovalo. Try again.");
  return answered->second;
}

Saved signed_in_account(const Saved& copy, std::string client_id, const OpenaiTokenResponse& tokens,
                        const Json& claims, uint64_t now) {
  // Starting from the copy keeps what the answer leaves out: the old e-mail and refresh token
  // survive when no new ones come. Scopes don't; without a `scope` the list becomes empty.
  Saved account = copy;
  account.client_id = std::move(client_id);
  if (claims.is_object())
    if (auto email = claims.find("email"); email != claims.end() && email->is_string())
      account.email = email->get<std::string>();
  if (tokens.refresh_token) account.refresh_token = tokens.refresh_token;
  account.access_token = tokens.access_token;
  account.expires_at = add_seconds(now, tokens.expires_in);
  account.scopes = tokens.scope ? split_scopes(*tokens.scope) : std::vector<std::string>{};
  return account;
}

boost::asio::awaitable<framework::Result<Json>> chatgpt_connect(
    framework::App app, std::shared_ptr<const AccountsContext> context, bool reconsent) {
  auto& chatgpt = app.state<ChatGpt>();
  Saved copy;
  auto cancel = std::make_shared<SignInCancel>();
  {
    std::lock_guard lock(chatgpt.mutex);
    // Test and set happen under one lock, so two calls can't both start. The refusal comes before
    // anything is changed, leaving the running sign-in's state and error alone.
    if (chatgpt.busy) co_return framework::fail(kChatgptBusy);
    chatgpt.busy = true;
    chatgpt.error.reset();
    // Publishing the shared cancel here is what lets `cancel_chatgpt_sign_in` reach the running
    // coroutine.
    chatgpt.sign_in = {cancel, {}, {}};
    copy = chatgpt.saved;
  }
  emit_accounts_changed(app);

  framework::Result<Saved> result = framework::fail("the sign-in ended early");
  // A standard exception becomes an ordinary failure, so the code below still clears `busy`;
  // otherwise later sign-ins would be refused.
  try {
    result = co_await run_sign_in(*context, copy, reconsent, show_in(app, chatgpt), cancel);
  } catch (const std::exception& e) {
    result = framework::fail(std::string("the sign-in failed: ") + e.what());
  }
  // A cancel that came while the code was exchanged still keeps the account as it was.
  if (cancel->cancelled()) result = framework::fail(kSignInCancelled);
  {
    std::lock_guard lock(chatgpt.mutex);
    chatgpt.busy = false;
    chatgpt.sign_in = {};
    if (result) {
      chatgpt.saved = *result;
      // A refresh still under way for the tokens this replaces must neither store its answer
      // nor sign the new account out when its old refresh token is refused; later callers
      // start their own.
      ++chatgpt.token_generation;
      chatgpt.refresh.reset();
    } else if (!cancel->cancelled()) {
      chatgpt.error = result.error();
    }
  }
  if (result) save_chatgpt_account(chatgpt, app);
  emit_accounts_changed(app);
  if (!result) co_return framework::fail(result.error());
  co_return nullptr;
}

void cancel_chatgpt_sign_in(ChatGpt& chatgpt) {
  // The lock keeps `chatgpt_connect` from replacing `sign_in` during the call.
  std::lock_guard lock(chatgpt.mutex);
  chatgpt.sign_in.cancel_running();
}

framework::Status open_chatgpt_usage(const AccountsContext& context) {
  // The context may hold no browser, so that is tested before the call.
  if (!context.browser) return framework::fail(platform::kBrowserFailure);
  auto opened = context.browser->open_in_browser(context.openai.usage_page());
  if (!opened) return framework::fail(opened.error());
  return {};
}

}  // namespace tovalo::accounts::chatgpt
