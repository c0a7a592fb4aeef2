/*
 * Registers the account commands with the dispatcher's command bodies. Reading the status or
 * events and cancelling a sign-in are plain functions that return their result directly.
 * Connecting, disconnecting and refreshing are tasks that pass through after_accounts_opened with
 * the context's accounts_wait. Their lambdas hold a shared pointer to the context, which keeps it
 * alive as long as the commands are registered.
 */
#include "accounts/commands.hpp"

#include "accounts/chatgpt/commands.hpp"
#include "accounts/google/refresh.hpp"
#include "accounts/google/sign_in.hpp"
#include "accounts/opening.hpp"
#include "accounts/states.hpp"
#include "accounts/status.hpp"
#include "settings/store.hpp"

namespace tovalo {

namespace {

// Takes its arguments by value so that the coroutine owns them while it is suspended. The answer
// is null and carries no events; calendar_events is the command that returns those.
boost::asio::awaitable<framework::Result<Json>> refresh_command(
    framework::App app, std::shared_ptr<accounts::AccountsContext> context) {
  co_await accounts::refresh_calendar(app, context);
  co_return nullptr;
}

}  // namespace

void add_accounts_commands(CommandBodies& bodies,
                           std::shared_ptr<accounts::AccountsContext> context) {
  using framework::App;
  using framework::Result;
  bodies.add("accounts_status", {inject<accounts::Google>("google")},
             [](App& app, const CommandArgs&) -> Result<Json> {
               return accounts::accounts_status_json(accounts::collect_accounts_status(app));
             });
  bodies.add_task("google_connect", {inject<accounts::Google>("google")},
                  [context](App app, CommandArgs) {
                    // An Asio coroutine doesn't start until it is awaited, so this call hands over
                    // work for after_accounts_opened to run, not work already under way.
                    return accounts::after_accounts_opened(app, context->accounts_wait,
                                                           accounts::google_sign_in(app, context));
                  });
  bodies.add("google_cancel_sign_in", {inject<accounts::Google>("google")},
             [](App& app, const CommandArgs&) -> Result<Json> {
               // Doesn't pass through after_accounts_opened, so the wait for the stored accounts
               // can't delay a cancel.
               accounts::cancel_google_sign_in(app.state<accounts::Google>());
               return Json(nullptr);
             });
  bodies.add_task("google_disconnect", {inject<accounts::Google>("google")},
                  [context](App app, CommandArgs) {
                    return accounts::after_accounts_opened(
                        app, context->accounts_wait, accounts::google_disconnect(app, context));
                  });
  bodies.add("calendar_events",
             {inject<accounts::Google>("google"), inject<SettingsStore>("settings")},
             [](App& app, const CommandArgs&) -> Result<Json> {
               // With the calendar turned off the answer is an empty array, not an error, even
               // when events are still cached.
               if (!settings_snapshot(app).calendar.enabled) return Json::array();
               return accounts::calendar_events_json(
                   accounts::cached_events(app.state<accounts::Google>()));
             });
  bodies.add_task("calendar_refresh", {inject<accounts::Google>("google")},
                  [context](App app, CommandArgs) {
                    return accounts::after_accounts_opened(app, context->accounts_wait,
                                                           refresh_command(app, context));
                  });
  accounts::chatgpt::add_chatgpt_commands(bodies, context);
}

}  // namespace tovalo
