/*
 * Splits an update into two halves that meet in Pending: fetch_update downloads a package and
 * stores it, and install_update later takes it out and installs it. The check and the download
 * block, so they run through run_blocking while the coroutine waits. The background loop and the
 * tray both go through fetch_update and differ in how they report its result.
 */
#include "updater/updates.hpp"

#include <fmt/format.h>

#include <boost/asio/steady_timer.hpp>

#include "base/report.hpp"
#include "events/outbox.hpp"
#include "settings/store.hpp"
#include "updater/pending.hpp"

namespace tovalo {

namespace {

// A newer release: with its package when this copy installs it itself, without one when the
// package manager does.
struct Offer {
  std::string version;
  std::optional<Pending::Update> update;
};
using Found = framework::Result<std::optional<Offer>>;

// The blocking part of a check: make the updater, check, download.
Found check_and_download(const framework::App& app) {
  auto updater = framework::make_updater(app);
  if (!updater) return framework::fail(updater.error());
  auto offered = updater->check();
  if (!offered) return framework::fail(offered.error());
  // A successful result holding an empty optional means nothing newer, so callers test twice: the
  // result for failure, then the optional.
  if (!*offered) return std::optional<Offer>();
  // Copied first, because the offer is moved into Pending::Update below while Offer needs the
  // version on its own.
  std::string version = (*offered)->version;
  if (updater->installed_by_package_manager()) return std::optional<Offer>(Offer{version, {}});
  auto package = updater->download(**offered);
  if (!package) return framework::fail(package.error());
  return std::optional<Offer>(
      Offer{std::move(version), Pending::Update{std::move(**offered), std::move(*package)}});
}

net::awaitable<void> sleep_for(std::chrono::milliseconds duration) {
  net::steady_timer timer(co_await net::this_coro::executor, duration);
  co_await timer.async_wait(net::use_awaitable);
}

}  // namespace

net::awaitable<UpdateCheck> fetch_update(framework::App app) {
  auto& pending = app.state<Pending>();
  // While a package waits, no newer release is looked for.
  if (auto waiting = pending.announce_waiting(app)) co_return *waiting;

  auto job = [app] { return check_and_download(app); };
  Found found = co_await run_blocking(std::move(job));
  if (!found) co_return framework::fail(found.error());
  if (!*found) co_return std::optional<std::string>();

  std::string version = (*found)->version;
  if (!(*found)->update) {
    // Nothing waits in Pending: the page's card tells the user to use the package manager.
    emit_update(app, version, kPackageManagerMode);
    co_return version;
  }
  // Stored before the announcement, so a page that reacts at once finds the package in Pending.
  pending.store(std::move(*(*found)->update));
  emit_update(app, version, "restart");
  co_return version;
}

net::awaitable<void> update_loop(framework::App app, std::chrono::milliseconds first,
                                 std::chrono::milliseconds every) {
  co_await sleep_for(first);
  for (;;) {
    // Read anew each round, so a changed setting counts at the next wake-up without restarting the
    // loop.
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
  // Pending is emptied even if a later step fails; another try then needs fetch_update to download
  // the package again.
  auto update = app.state<Pending>().take();
  if (!update) return framework::fail("There's no update ready to install.");
  // The updater that made the download lived only inside that job, so this step makes its own.
  auto updater = framework::make_updater(app);
  if (!updater) return framework::fail(updater.error());
  // The package is released when update goes out of scope, whatever the outcome.
  return updater->verify_and_install(update->record, update->package);
}

}  // namespace tovalo
