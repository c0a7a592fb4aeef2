/*
 * Binds the ChatGPT command names to the functions that carry them out. Bodies given to `add` run
 * inline and return their result at once; those given to `add_task` return an awaitable and go
 * through `after_accounts_opened`, so models, connect and ask share one wait. Disconnect can't
 * wait and checks for opened accounts itself, while cancel, stop and the usage page do without
 * that check.
 */
#include "accounts/chatgpt/commands.hpp"

#include "accounts/chatgpt/account_tokens.hpp"
#include "accounts/chatgpt/ask.hpp"
#include "accounts/chatgpt/connect.hpp"
#include "accounts/chatgpt/fetch_models.hpp"
#include "accounts/opening.hpp"
#include "accounts/states.hpp"
#include "accounts/status.hpp"

namespace tovalo::accounts::chatgpt {
namespace {

net::awaitable<framework::Result<Json>> models_command(
    framework::App app, std::shared_ptr<const AccountsContext> context) {
  auto models = co_await fetch_chatgpt_models(app, context);
  if (!models) co_return tl::unexpected(models.error());
  co_return models_json(*models);
}

net::awaitable<framework::Result<Json>> ask_command(framework::App app,
                                                    std::shared_ptr<const AccountsContext> context,
                                                    CommandArgs args) {
  std::vector<Turn> turns;
  for (const auto& turn : args.turns("turns")) turns.push_back({turn.role, turn.text, turn.screen});
  co_await chatgpt_ask(app, context, args.text("id"), std::move(turns));
  co_return Json(nullptr);
}

}  // namespace

// Tokens go first, then the error and e-mail under the lock, and only then is the account saved,
// so the stored copy already lacks them. The event comes last, when pages can read the final
// state.
void chatgpt_disconnect(const framework::App& app) {
  auto& state = app.state<ChatGpt>();
  forget_chatgpt_tokens(state, app);
  {
    std::lock_guard lock(state.mutex);
    state.error.reset();
    state.saved.email.reset();
  }
  save_chatgpt_account(state, app);
  emit_accounts_changed(app);
}

void add_chatgpt_commands(CommandBodies& bodies, std::shared_ptr<AccountsContext> context) {
  using framework::App;
  bodies.add("chatgpt_disconnect", {inject<ChatGpt>("chatgpt")},
             [](App& app, const CommandArgs&) -> framework::Result<Json> {
               // Inline, on the main thread, which never waits: refused instead.
               if (!accounts_opened(app)) return framework::fail(kAccountsOpening);
               chatgpt_disconnect(app);
               return Json(nullptr);
             });
  // An asio awaitable doesn't start until it is awaited, so building `models_command` here runs
  // none of it yet; `after_accounts_opened` receives it unstarted. The shared context is copied
  // into the coroutine, which keeps it alive across suspensions.
  bodies.add_task("chatgpt_models", {inject<ChatGpt>("chatgpt")}, [context](App app, CommandArgs) {
    return after_accounts_opened(app, context->accounts_wait, models_command(app, context));
  });
  bodies.add_task(
      "chatgpt_connect", {inject<ChatGpt>("chatgpt")}, [context](App app, CommandArgs args) {
        // A missing `reconsent` counts as false.
        return after_accounts_opened(
            app, context->accounts_wait,
            chatgpt_connect(app, context, args.optional_boolean("reconsent").value_or(false)));
      });
  bodies.add("chatgpt_cancel_sign_in", {inject<ChatGpt>("chatgpt")},
             [](App& app, const CommandArgs&) -> framework::Result<Json> {
               cancel_chatgpt_sign_in(app.state<ChatGpt>());
               return Json(nullptr);
             });
  bodies.add("chatgpt_open_usage", {},
             [context](App&, const CommandArgs&) -> framework::Result<Json> {
               auto opened = open_chatgpt_usage(*context);
               if (!opened) return framework::fail(opened.error());
               return Json(nullptr);
             });
  bodies.add_task("chatgpt_ask", {inject<ChatGpt>("chatgpt")},
                  [context](App app, CommandArgs args) {
                    // The arguments are moved into the coroutine, because this lambda returns
                    // before the question runs.
                    return after_accounts_opened(app, context->accounts_wait,
                                                 ask_command(app, context, std::move(args)));
                  });
  bodies.add("chatgpt_stop", {inject<ChatGpt>("chatgpt")},
             [](App& app, const CommandArgs& args) -> framework::Result<Json> {
               // `id` must be the one passed to `chatgpt_ask`.
               chatgpt_stop(app.state<ChatGpt>(), args.text("id"));
               return Json(nullptr);
             });
}

}  // namespace tovalo::accounts::chatgpt
