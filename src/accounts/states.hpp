#pragma once
// The two account states, managed by the framework's registry: `Google` (the account and its
// calendar) and `ChatGpt` (the account and its questions). Each has one mutex over all its
// members. Copy values out under the lock, release it, then act: never hold it across a
// request, an event or the vault, except where a caller documents it (a Google sign-in saves
// the vault under the Google lock). The two locks are never held together.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "accounts/chatgpt/in_flight.hpp"
#include "accounts/google/reminder_wake.hpp"
#include "accounts/records.hpp"
#include "accounts/sign_in_progress.hpp"

namespace tovalo::accounts {

struct CalendarEvent {
  std::string id;  // calendar id, "/", event id
  std::string title;
  std::string start;
  std::string end;
  bool all_day = false;
  std::optional<std::string> location;
  std::optional<std::string> link;
  std::string calendar;
  std::optional<std::string> color;
  std::optional<int64_t> starts_at;  // orders the list and drives reminders; never sent
};

struct Google {
  explicit Google(std::optional<Creds> stored = std::nullopt) : creds(std::move(stored)) {}

  std::mutex mutex;
  std::vector<CalendarEvent> upcoming;
  std::optional<Creds> creds;               // connected exactly when present
  std::optional<std::string> access_token;  // never written to disk
  uint64_t access_expiry = 0;
  std::optional<std::string> error;
  std::set<std::string> reminded;
  bool busy = false;       // a sign-in waits in the browser
  SignInProgress sign_in;  // while busy
  bool renewing = false;   // an access-token renewal is in flight; others wait for it
  // Bumped whenever the account goes or is replaced, so a fetch or a renewal started for one
  // account never stores, shows or drops anything for the next.
  uint64_t generation = 0;
  // Not under `mutex` (it has its own): notified after `upcoming`, `reminded` or `creds` change.
  ReminderWake reminder_wake;
};

struct ChatGpt {
  explicit ChatGpt(Saved stored = {}) : saved(std::move(stored)) {}

  std::mutex mutex;
  Saved saved;
  std::optional<std::string> error;
  bool busy = false;       // a sign-in waits in the browser
  SignInProgress sign_in;  // while busy
  // The questions in flight, by question id: each entry stops its question when sent or dropped.
  chatgpt::InFlight in_flight;

  // The one token refresh under way, which every caller that finds the token due shares.
  std::shared_ptr<struct ChatgptRefresh> refresh;
  // Bumped whenever the tokens are dropped or replaced by a sign-in, so a refresh that ends
  // afterwards never stores its tokens again.
  uint64_t token_generation = 0;
};

// A copy of `upcoming`, taken under the lock.
std::vector<CalendarEvent> cached_events(Google& google);

// Compact array; keys id,title,start,end,allDay,location,link,calendar,color; absent as null.
Json calendar_events_json(const std::vector<CalendarEvent>& events);
std::string serialize_calendar_events(const std::vector<CalendarEvent>& events);

}  // namespace tovalo::accounts
