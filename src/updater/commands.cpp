/*
 * Binds the page's two update commands to the updater. The check runs as a task that answers when
 * done, while install_update handles its reply itself, since its success ends in a restart.
 */
#include "updater/commands.hpp"

#include "events/outbox.hpp"
#include "updater/pending.hpp"
#include "updater/updates.hpp"

namespace tovalo {

namespace {

// Takes the app by value: the coroutine's frame keeps the copy across the co_await, where a
// reference could dangle.
net::awaitable<framework::Result<Json>> check_for_updates(framework::App app) {
  UpdateCheck result = co_await fetch_update(app);
  if (!result) co_return framework::fail(result.error());
  // The outer test was for a failed check; this one is for an update found. Finding none is a null
  // answer, not an error.
  co_return *result ? Json(**result) : Json(nullptr);
}

}  // namespace

void add_update_commands(CommandBodies& bodies) {
  bodies.add_task("check_for_updates", {inject<Pending>("pending"), inject<Outbox>("outbox")},
                  [](framework::App app, CommandArgs) { return check_for_updates(app); });
  bodies.add_replying("install_update", {inject<Pending>("pending")},
                      [](framework::App& app, const CommandArgs&, framework::Reply& reply) {
                        if (auto installed = install_update(app); !installed)
                          return reply.err(installed.error());
                        // The program ends here: the page's call is never answered.
                        reply.abandon();
                        app.restart();
                      });
}

}  // namespace tovalo
