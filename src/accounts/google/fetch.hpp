#pragma once
// The events of the next 14 days from the calendars the user shows, merged in start order:
// every page Google hands out, within bounds a server can't stretch; a rejected access token
// renewed once; rate limits and server faults retried with a bounded backoff.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "accounts/context.hpp"
#include "accounts/states.hpp"
#include "framework/app.hpp"
#include "net/header.hpp"

namespace tovalo::accounts {

// Pages read of one listing, whatever `nextPageToken` keeps offering.
inline constexpr size_t kMaxPages = 10;
// Events kept of one calendar and of all together, earliest first: the bar shows a handful.
inline constexpr size_t kMaxEventsPerCalendar = 250;
inline constexpr size_t kMaxEvents = 500;
// Retries of one request that met a rate limit or a server fault.
inline constexpr int kMaxRetries = 4;

// A Calendar request that didn't give a 2xx answer.
struct CalendarFailure {
  long status = 0;     // 0: no answer came
  std::string reason;  // Google's first error reason ("rateLimitExceeded"), when given
  std::optional<std::chrono::seconds> retry_after;
  std::string text;  // for the user
};

// Google's answer to retry: 429, 5xx, or 403 for a rate limit.
bool worth_retrying(const CalendarFailure& failure);

// Retry-After as seconds or an HTTP date, against `now` (Unix seconds); none when it doesn't read.
std::optional<std::chrono::seconds> retry_after(const http::Headers& headers, uint64_t now);

// One authorised GET; a 2xx body that isn't JSON reads as null.
boost::asio::awaitable<tl::expected<Json, CalendarFailure>> google_get_json(
    const AccountsContext& context, std::string url, const std::string& token);

// Fails only without a token or a calendar list, or when the account changed meanwhile
// (`generation` is the Google state's at the start); a calendar whose events fail is one line
// on standard error and contributes nothing.
boost::asio::awaitable<tl::expected<std::vector<CalendarEvent>, std::string>> fetch_calendar_events(
    framework::App app, std::shared_ptr<AccountsContext> context, uint64_t generation);

}  // namespace tovalo::accounts
