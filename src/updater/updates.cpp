#include "updater/updates.hpp"

#include <fmt/format.h>

#include <boost/asio/steady_timer.hpp>

#include "base/report.hpp"
#include "events/outbox.hpp"
#include "settings/store.hpp"
#include "updater/pending.hpp"

namespace tovalo {

namespace {

using Found = framework::Result<std::optional<Pending::Update>>;

// The blocking part of a check: make the updater, check, download.
Found check_and_download(const framework::App& app) {
  auto updater = framework::make_updater(app);
  if (!updater) return framework::fail(updater.error());
  auto offered = updater->check();
  if (!offered) return framework::fail(offered.error());
  if (!*offered) return std::optional<Pending::Update>();
  auto package = updater->download(**offered);
  if (!package) return framework::fail(package.error());
  return std::optional<Pending::Update>(Pending::Update{std::move(**offered), std::move(*package)});
}

net::awaitable<void> sleep_for(std::chrono::milliseconds duration) {
  net::steady_timer timer(co_await net::this_coro::executor, duration);
  co_await timer.async_wait(net::use_awaitable);
}

}  // namespace

net::awaitable<UpdateCheck> fetch_update(framework::App app) {
  auto& pending = app.state<Pending>();
  if (auto waiting = pending.announce_waiting(app)) co_return *waiting;

  auto job = [app] { return check_and_download(app); };
  Found found = co_await run_blocking(std::move(job));
  if (!found) co_return framework::fail(found.error());
  if (!*found) co_return std::optional<std::string>();

  std::string version = (*found)->record.version;
  pending.store(std::move(**found));
  emit_update(app, version, "restart");
  co_return version;
}

net::awaitable<void> update_loop(framework::App app, std::chrono::milliseconds first,
                                 std::chrono::milliseconds every) {
  co_await sleep_for(first);
  for (;;) {
    if (settings_snapshot(app).updates.auto_check) {
      UpdateCheck result = co_await fetch_update(app);
      if (!result) {
        base::report("update check failed", result.error());
      }
    }
    co_await sleep_for(every);
  }
}

net::awaitable<void> check_updates_from_tray(framework::App app) {
  UpdateCheck result = co_await fetch_update(app);
  if (!result) {
    post_notice(app, "Couldn't check for updates", result.error());
  } else if (!*result) {
    post_notice(app, "Tovalo is up to date",
                fmt::format("You have the latest version, {}.", app.context().identity.version));
  }
}

framework::Status install_update(framework::App& app) {
  auto update = app.state<Pending>().take();
  if (!update) return framework::fail("There's no update ready to install.");
  auto updater = framework::make_updater(app);
  if (!updater) return framework::fail(updater.error());
  // The package is released when update goes out of scope, whatever the outcome.
  return updater->verify_and_install(update->record, update->package);
}

}  // namespace tovalo
