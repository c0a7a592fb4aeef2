/*
 * Hands out the saved access token while it has enough time left, and otherwise starts or joins a
 * single refresh and waits for its result. The mutex of ChatGpt guards the saved tokens, the
 * generation counter and the pointer to the running refresh. A refresh is given the generation
 * current at its start and changes the saved tokens only if that number still stands, so a
 * disconnect in the meantime wins. save_chatgpt_account takes the mutex itself, so it is called
 * after the lock is released.
 */
#include "accounts/chatgpt/account_tokens.hpp"

#include <array>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "accounts/chatgpt/openai_tokens.hpp"
#include "accounts/status.hpp"
#include "accounts/vault.hpp"
#include "app/runtime.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"

namespace tovalo::accounts {

namespace asio = boost::asio;
using TokenResult = tl::expected<std::string, std::string>;

// One refresh and the callers waiting for it. The waiters look at the result on a short timer of
// their own: a wake-up sent from the refresh's thread could reach a timer before its wait has
// begun on another worker, and be lost.
struct ChatgptRefresh {
  std::mutex mutex;
  std::optional<TokenResult> result;

  void finish(TokenResult value) {
    std::lock_guard lock(mutex);
    result = std::move(value);
  }
  // Returns a copy and leaves the result in place, because several waiters may read the same
  // refresh; empty until finish has run.
  std::optional<TokenResult> taken() {
    std::lock_guard lock(mutex);
    return result;
  }
};

namespace chatgpt {
namespace {

std::string_view kDeadCodes[] = {
    "invalid_grant",         "invalid_refresh_token",     "token_expired",
    "refresh_token_expired", "refresh_token_invalidated", "refresh_token_reused"};

uint64_t now_of(const AccountsContext& context) {
  return context.now_unix ? context.now_unix() : system_now_unix();
}

// Works on a copy of the saved account, so the mutex is not held during the request. The caller
// must have checked that client_id and refresh_token are set, since both are dereferenced here.
asio::awaitable<void> run_refresh(framework::App app,
                                  std::shared_ptr<const AccountsContext> context,
                                  std::shared_ptr<ChatgptRefresh> flight, Saved copy,
                                  uint64_t generation) {
  auto& state = app.state<ChatGpt>();
  // A default-constructed TokenResult would be a success holding an empty token, so this starts as
  // an error.
  TokenResult result{tl::unexpect, kSignInAgain};
  try {
    http::FormPairs form;
    form.emplace_back("grant_type", "refresh_token");
    form.emplace_back("client_id", *copy.client_id);
    form.emplace_back("refresh_token", *copy.refresh_token);
    form.emplace_back("resource", context->openai.api_base());
    auto answer = co_await openai_token_request(*context, std::move(form));
    if (!answer) {
      if (answer.error().code && is_dead_refresh_code(*answer.error().code)) {
        // After a disconnect or a new sign-in the rejection concerns tokens already gone.
        if (forget_chatgpt_tokens(state, app, generation)) emit_accounts_changed(app);
        result = tl::unexpected(std::string(kDisconnected));
      } else {
        result = tl::unexpected(answer.error().message);
      }
    } else {
      bool stored = false;
      {
        std::lock_guard lock(state.mutex);
        // A disconnect while the request ran has raised the counter; storing the answer then would
        // bring dropped tokens back.
        if (state.token_generation == generation) {
          state.saved.access_token = answer->access_token;
          state.saved.expires_at = add_seconds(now_of(*context), answer->expires_in);
          if (answer->refresh_token) state.saved.refresh_token = answer->refresh_token;
          if (answer->scope) state.saved.scopes = split_scopes(*answer->scope);
          stored = true;
        }
      }
      if (stored) {
        save_chatgpt_account(state, app);
        result = answer->access_token;
      } else {
        result = tl::unexpected(std::string(kNotSignedIn));
      }
    }
  } catch (const std::exception& e) {
    result = tl::unexpected(std::string("couldn't reach OpenAI: ") + e.what());
  }
  {
    // Cleared before finish, so a caller that finds the token due from here on starts a new
    // refresh instead of joining one that is over. Present waiters keep the flight alive through
    // their own pointer.
    std::lock_guard lock(state.mutex);
    if (state.refresh == flight) state.refresh.reset();
  }
  flight->finish(std::move(result));
}

}  // namespace

std::vector<std::string> split_scopes(std::string_view text) {
  std::vector<std::string> out;
  std::string piece;
  while (!text.empty()) {
    char32_t c = 0;
    size_t n = base::utf8_sequence_at(text, c);
    // On zero, one byte is kept as it is and stepped over; without that step the loop would not
    // end.
    if (n == 0) {
      piece += text.front();
      text.remove_prefix(1);
      continue;
    }
    if (base::is_white_space(c)) {
      if (!piece.empty()) out.push_back(std::move(piece));
      piece.clear();
    } else {
      piece.append(text.substr(0, n));
    }
    text.remove_prefix(n);
  }
  if (!piece.empty()) out.push_back(std::move(piece));
  return out;
}

bool is_dead_refresh_code(std::string_view code) {
  for (auto dead : kDeadCodes)
    if (code == dead) return true;
  return false;
}

asio::awaitable<TokenResult> chatgpt_access_token(framework::App app,
                                                  std::shared_ptr<const AccountsContext> context) {
  auto& state = app.state<ChatGpt>();
  std::shared_ptr<ChatgptRefresh> flight;
  {
    std::lock_guard lock(state.mutex);
    const Saved& saved = state.saved;
    if (!saved.refresh_token && !saved.access_token)
      co_return tl::unexpected(std::string(kNotSignedIn));
    // With expires_at 4600 and the margin of 60, the token is reused at 4539 (4599 < 4600) and
    // counts as due at 4540. This test comes before the one for a client id, so a token with time
    // left is served even if it couldn't be refreshed.
    if (saved.access_token && now_of(*context) + kReuseMargin < saved.expires_at)
      co_return *saved.access_token;
    if (!saved.client_id || !saved.refresh_token)
      co_return tl::unexpected(std::string(kSignInAgain));
    // Looked up and set under one lock, so two callers cannot both find it empty and send the same
    // refresh token twice.
    flight = state.refresh;
    if (!flight) {
      flight = state.refresh = std::make_shared<ChatgptRefresh>();
      // Detached, so a caller that is cancelled never cuts the refresh the others wait for.
      asio::co_spawn(Runtime::get().executor(),
                     run_refresh(app, context, flight, saved, state.token_generation),
                     asio::detached);
    }
  }

  constexpr auto kLook = std::chrono::milliseconds(20);
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    if (auto result = flight->taken()) co_return *result;
    timer.expires_after(kLook);
    boost::system::error_code ec;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    // A cancelled wait ends early with its error put in ec, which is not read; the cancellation
    // state tells a stop from an ordinary tick.
    if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none)
      co_return tl::unexpected(std::string("stopped"));
  }
}

void forget_chatgpt_tokens(ChatGpt& chatgpt, const framework::App& app) {
  {
    std::lock_guard lock(chatgpt.mutex);
    chatgpt.saved.refresh_token.reset();
    chatgpt.saved.access_token.reset();
    chatgpt.saved.expires_at = 0;
    chatgpt.saved.scopes.clear();
    // Makes a refresh still under way drop its answer, as it holds the older number.
    ++chatgpt.token_generation;
  }
  save_chatgpt_account(chatgpt, app);
}

bool forget_chatgpt_tokens(ChatGpt& chatgpt, const framework::App& app, uint64_t generation) {
  {
    // Tested and dropped under one hold: a sign-in between the two would lose its tokens.
    std::lock_guard lock(chatgpt.mutex);
    if (chatgpt.token_generation != generation) return false;
    chatgpt.saved.refresh_token.reset();
    chatgpt.saved.access_token.reset();
    chatgpt.saved.expires_at = 0;
    chatgpt.saved.scopes.clear();
    chatgpt.error = kDisconnected;
    ++chatgpt.token_generation;
  }
  save_chatgpt_account(chatgpt, app);
  return true;
}

void save_chatgpt_account(ChatGpt& chatgpt, const framework::App& app) {
  Saved copy;
  {
    std::lock_guard lock(chatgpt.mutex);
    // Copied under the lock and stored outside it, so token callers don't wait on the vault.
    // Without a Vault nothing is stored.
    copy = chatgpt.saved;
  }
  if (auto* vault = app.try_state<Vault>()) vault->store_chatgpt(copy);
}

}  // namespace chatgpt
}  // namespace tovalo::accounts
