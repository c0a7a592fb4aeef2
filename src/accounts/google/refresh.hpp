#pragma once
// Keeping the bar's calendar current and reminding of events about to start: one refresh,
// the poll loop, the reminder loop, the refresh after a sign-in and the calendar's apply step.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <memory>
#include <optional>

#include "accounts/context.hpp"
#include "framework/app.hpp"

namespace tovalo::accounts {

// One fetch, published: cached, sent to the bar while the calendar is on, accounts:changed.
// A failure is one line on standard error and the account's error text; the cache stays.
boost::asio::awaitable<void> refresh_calendar(framework::App app,
                                              std::shared_ptr<AccountsContext> context);

// One reminder pass at `now`: each due event once, as a "Calendar" notification card. Then how
// long until the next pass is needed: until the next event's reminder window opens, at most
// `cap`; none while nothing can come due (no account or events ahead, reminders off).
std::optional<std::chrono::milliseconds> remind_due_events(const framework::App& app, uint64_t now,
                                                           std::chrono::milliseconds cap);

// Refresh, then sleep the poll period, for ever; nothing that happens in a round ends it.
boost::asio::awaitable<void> calendar_poll_loop(framework::App app,
                                                std::shared_ptr<AccountsContext> context);
// A pass at once, then one after each wait for as long as `remind_due_events` asks, or on the
// Google state's reminder wake; for ever. The reminder period caps each timed wait, so a
// suspend or a clock change delays a reminder no more than a pass every period did.
boost::asio::awaitable<void> calendar_reminder_loop(framework::App app,
                                                    std::shared_ptr<AccountsContext> context);

// Spawns one refresh without waiting for it.
void refresh_calendar_once(const framework::App& app, std::shared_ptr<AccountsContext> context);

// The settings' apply step: re-sends the cached events, or none while the calendar is off.
void add_calendar_apply_step(const framework::App& app);

// Adds the apply step and starts both loops on the runtime.
void start_calendar(framework::App& app, std::shared_ptr<AccountsContext> context);

}  // namespace tovalo::accounts
