/*
 * Keeps the stored upcoming events fresh and posts a notification as each timed one nears. Two
 * endless loops share the Google state under its mutex: one refreshes the events, the other posts
 * what is due and then waits for the next window to open. A refresh or a settings change wakes the
 * reminder loop through reminder_wake, since either can bring a reminder forward. The generation,
 * read before a fetch and compared after it, keeps an answer for one account from being stored for
 * another.
 */
#include "accounts/google/refresh.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "accounts/google/events.hpp"
#include "accounts/google/fetch.hpp"
#include "accounts/google/tokens.hpp"
#include "accounts/opening.hpp"
#include "accounts/states.hpp"
#include "accounts/status.hpp"
#include "app/runtime.hpp"
#include "base/report.hpp"
#include "events/outbox.hpp"
#include "settings/store.hpp"

namespace tovalo::accounts {

namespace {

bool calendar_on(const framework::App& app) {
  return !app.try_state<SettingsStore>() || settings_snapshot(app).calendar.enabled;
}

boost::asio::awaitable<void> sleep_for(std::chrono::milliseconds period) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, period);
  co_await timer.async_wait(boost::asio::use_awaitable);
}

}  // namespace

boost::asio::awaitable<void> refresh_calendar(framework::App app,
                                              std::shared_ptr<AccountsContext> context) {
  auto* google = app.try_state<Google>();
  if (!google) co_return;
  uint64_t generation = 0;
  {
    // The hold ends before the fetch is awaited: kept across a suspension, it would block others
    // for the whole fetch, and the coroutine might resume on another thread.
    std::lock_guard lock(google->mutex);
    if (!google->creds) co_return;
    generation = google->generation;
  }
  auto events = co_await fetch_calendar_events(app, context, generation);
  if (!events) {
    if (events.error() == kGoogleAccountChanged) co_return;
    base::report("calendar", events.error());
    // Left alone when the account went or changed meanwhile: the failure isn't the next one's.
    set_google_error(app, events.error(), generation);
    co_return;
  }
  {
    std::lock_guard lock(google->mutex);
    // Tested under the same hold as the write, so no change made under this mutex can come between
    // them.
    if (google->generation != generation) co_return;
    google->upcoming = *events;
    google->error.reset();
  }
  google->reminder_wake.notify();
  // The events are stored even when the calendar is off, so the apply step can send cached ones
  // once it is turned on.
  if (calendar_on(app)) emit_calendar(app, calendar_events_json(*events));
  emit_accounts_changed(app);
}

std::optional<std::chrono::milliseconds> remind_due_events(const framework::App& app, uint64_t now,
                                                           std::chrono::milliseconds cap) {
  auto* google = app.try_state<Google>();
  if (!google || !app.try_state<SettingsStore>()) return std::nullopt;
  auto calendar = settings_snapshot(app).calendar;
  auto window = reminder_window(calendar.enabled, calendar.reminder_minutes);
  if (!window) return std::nullopt;
  auto at = static_cast<int64_t>(now);
  std::vector<CalendarEvent> due;
  std::optional<int64_t> next;
  {
    // Tested and marked under one hold, so overlapping passes never post an event twice.
    std::lock_guard lock(google->mutex);
    due = due_events(google->upcoming, google->reminded, at, *window);
    for (const auto& e : due) google->reminded.insert(e.id);
    // Asked after the marking, so the events left have their windows still closed and the result
    // is at least 1 second; asked before it, a due event would give 0.
    next = seconds_to_next_reminder(google->upcoming, google->reminded, at, *window);
  }
  for (const auto& e : due)
    emit_notification(app, {next_id("calendar"), "Calendar", e.title,
                            reminder_body(*e.starts_at - at, e.location), std::nullopt});
  if (!next) return std::nullopt;
  // The cap bounds the wait, so the clock is read again after at most that long: with a cap of 30
  // s, 400 gives 30 s and 12 gives 12 s.
  if (*next >= std::chrono::duration_cast<std::chrono::seconds>(cap).count()) return cap;
  return std::chrono::seconds(*next);
}

boost::asio::awaitable<void> calendar_poll_loop(framework::App app,
                                                std::shared_ptr<AccountsContext> context) {
  // The first poll is for the stored account, which the start doesn't wait for.
  co_await wait_for_accounts(app, context->accounts_wait);
  for (;;) {
    try {
      co_await refresh_calendar(app, context);
    } catch (const std::exception& e) {
      base::report("calendar", e.what());
    } catch (...) {
      base::report("calendar", "unknown failure");
    }
    // Stands outside the handlers, since co_await isn't allowed in a catch block; a failed refresh
    // thus waits the same period as a good one.
    co_await sleep_for(context->calendar_poll_period);
  }
}

boost::asio::awaitable<void> calendar_reminder_loop(framework::App app,
                                                    std::shared_ptr<AccountsContext> context) {
  auto* google = app.try_state<Google>();
  if (!google) co_return;
  for (;;) {
    // After a failed pass, look again after the period, as if something could come due.
    std::optional<std::chrono::milliseconds> wait = context->reminder_period;
    try {
      wait = remind_due_events(app, context->now_unix(), context->reminder_period);
    } catch (const std::exception& e) {
      base::report("calendar reminders", e.what());
    } catch (...) {
      base::report("calendar reminders", "unknown failure");
    }
    co_await google->reminder_wake.wait(wait);
  }
}

// Can run alongside the poll loop's own refresh; both store under the mutex, and the later to
// finish replaces the list.
void refresh_calendar_once(const framework::App& app, std::shared_ptr<AccountsContext> context) {
  Runtime::get().spawn(refresh_calendar(app, std::move(context)), "calendar");
}

void add_calendar_apply_step(const framework::App& app) {
  if (auto* store = app.try_state<SettingsStore>())
    store->add_apply_step(ApplyStep::calendar,
                          [](const framework::App& a, const Settings& s) -> framework::Status {
                            auto* google = a.try_state<Google>();
                            std::vector<CalendarEvent> events;
                            // With the calendar off the list stays empty and is still sent,
                            // replacing the events sent before.
                            if (s.calendar.enabled && google) events = cached_events(*google);
                            emit_calendar(a, calendar_events_json(events));
                            // Reminders turned on or their window widened may be due now.
                            if (google) google->reminder_wake.notify();
                            return {};
                          });
}

void start_calendar(framework::App& app, std::shared_ptr<AccountsContext> context) {
  add_calendar_apply_step(app);
  // Two separate coroutines, so a slow fetch or its retry waits don't hold up reminders.
  Runtime::get().spawn(calendar_poll_loop(app, context), "calendar");
  Runtime::get().spawn(calendar_reminder_loop(app, context), "calendar reminders");
}

}  // namespace tovalo::accounts
