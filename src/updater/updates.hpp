#pragma once
// Checking for, downloading and installing updates: the one check that the background task,
// the tray and the Settings page share, and the install that restarts into the new version.

#include <chrono>
#include <optional>
#include <string>

#include "app/runtime.hpp"
#include "framework/app.hpp"

namespace tovalo {

// The offered version, none when nothing newer is offered, or the error text.
using UpdateCheck = framework::Result<std::optional<std::string>>;

// The offer's mode for a copy that a package installed: updated through the package manager,
// so nothing is downloaded and there is nothing to restart into.
inline constexpr char kPackageManagerMode[] = "package";

// Announces a waiting update again without asking the server; otherwise checks, downloads the
// package into Pending and announces it with nubo:update (a packaged copy: announces it only).
net::awaitable<UpdateCheck> fetch_update(framework::App app);

inline constexpr std::chrono::milliseconds kFirstUpdateCheck = std::chrono::seconds(60);
inline constexpr std::chrono::milliseconds kUpdateInterval = std::chrono::seconds(21600);

// The background task: checks while updates.autoCheck is on, first after 60 s, then every six
// hours counted from the end of the previous check. Never ends.
net::awaitable<void> update_loop(framework::App app,
                                 std::chrono::milliseconds first = kFirstUpdateCheck,
                                 std::chrono::milliseconds every = kUpdateInterval);

// The tray's check: reports a failure or "up to date" as a notice; an offer shows as the page's
// update card.
net::awaitable<void> check_updates_from_tray(framework::App app);

// Takes the waiting update out of Pending, verifies and installs it. On success the caller
// restarts the program.
framework::Status install_update(framework::App& app);

}  // namespace tovalo
