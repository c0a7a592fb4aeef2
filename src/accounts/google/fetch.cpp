/*
 * Collects the account's upcoming events over the Calendar API. A fetch obtains a token, gathers
 * the calendar list, then asks each shown calendar in turn for its events and merges, sorts and
 * cuts the result. Requests are layered: each_page follows page tokens, calendar_get adds token
 * renewal and waiting, and google_get_json makes a single attempt and describes its failure. One
 * Session runs through the layers, so a token renewed in one request serves the later ones.
 * Failing to list the calendars ends the fetch, while failing on one calendar costs just that
 * calendar.
 */
#include "accounts/google/fetch.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "accounts/google/events.hpp"
#include "accounts/google/tokens.hpp"
#include "base/provider_json.hpp"
#include "base/provider_text.hpp"
#include "base/report.hpp"
#include "net/form.hpp"

namespace tovalo::accounts {

namespace {

constexpr uint64_t kWindow = 14 * 86400;

const std::string* text_at(const Json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

// The first `reason` of the error's `errors` (the v3 shape) or `details` (the newer one).
std::string error_reason(const Json& error) {
  for (const char* list : {"errors", "details"}) {
    if (!error.is_object() || !error.contains(list) || !error[list].is_array()) continue;
    for (const auto& entry : error[list])
      if (const std::string* reason = text_at(entry, "reason")) return *reason;
  }
  return {};
}

// Every provider answer is read here, in one place.
Json read_answer(const std::string& body) {
  Json j = base::parse_provider_json(body);
  return j.is_discarded() ? Json() : j;
}

boost::asio::awaitable<void> pause(std::chrono::milliseconds period) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, period);
  co_await timer.async_wait(boost::asio::use_awaitable);
}

// What a fetch carries from request to request: the account it is for and its access token.
struct Session {
  framework::App app;
  std::shared_ptr<AccountsContext> context;
  uint64_t generation = 0;
  std::string token;
  bool renewed = false;  // a rejected token is renewed once a fetch, not once a request
};

// One GET with the fetch's rules: a 401 renews the token once and asks again; a rate limit or
// a server fault waits (Retry-After, or doubling from the base) and asks again, a few times.
boost::asio::awaitable<tl::expected<Json, std::string>> calendar_get(Session& s,
                                                                     const std::string& url) {
  std::chrono::milliseconds wait = s.context->google_retry_base;
  for (int retries = 0;;) {
    auto answer = co_await google_get_json(*s.context, url, s.token);
    if (answer) co_return std::move(*answer);
    const CalendarFailure& failure = answer.error();
    if (failure.status == 401 && !s.renewed) {
      // Set before the renewal, so a second 401 falls to worth_retrying, which refuses it, and a
      // token that stays rejected can't cause a loop. The renewal doesn't count as a retry.
      s.renewed = true;
      auto token = co_await google_access_token(s.app, s.context, s.generation, s.token);
      if (!token) co_return tl::unexpected(token.error());
      s.token = std::move(*token);
      continue;
    }
    // The first attempt and kMaxRetries repeats make at most five requests, not counting one after
    // a renewal. A request that got no answer has status 0 and isn't repeated.
    if (!worth_retrying(failure) || retries == kMaxRetries) co_return tl::unexpected(failure.text);
    std::chrono::milliseconds next = wait;
    if (failure.retry_after) next = *failure.retry_after;
    // A server asking for longer than a poll can wait is left to the next poll.
    if (next > s.context->google_retry_limit) co_return tl::unexpected(failure.text);
    co_await pause(next);
    // The doubling goes on even when Retry-After replaced the wait for this round. With a base of
    // 1 s and no Retry-After the waits are 1, 2, 4 and 8 s, as far as google_retry_limit allows.
    wait = std::min(wait * 2, s.context->google_retry_limit);
    ++retries;
  }
}

// The listing at `url` (which has a query), page by page: `take` gets each page and says
// whether more is wanted.
template <class Take>
boost::asio::awaitable<tl::expected<void, std::string>> each_page(Session& s, std::string url,
                                                                  Take take) {
  std::string token;
  for (size_t page = 0; page < kMaxPages; ++page) {
    std::string at = url;
    if (!token.empty()) at += "&" + http::form_encode({{"pageToken", token}});
    auto answer = co_await calendar_get(s, at);
    if (!answer) co_return tl::unexpected(answer.error());
    if (!take(*answer)) co_return tl::expected<void, std::string>{};
    const std::string* next = text_at(*answer, "nextPageToken");
    // A missing, empty or repeated token ends the listing; without the last test a server handing
    // back the same token would have one page read again and again. Running out of pages still
    // counts as success with what was taken.
    if (!next || next->empty() || *next == token) break;
    token = *next;
  }
  co_return tl::expected<void, std::string>{};
}

}  // namespace

bool worth_retrying(const CalendarFailure& f) {
  if (f.status == 429 || (f.status >= 500 && f.status < 600)) return true;
  // A 403 can also refuse access outright, which waiting won't cure, so the reason has to name a
  // rate limit.
  return f.status == 403 &&
         (f.reason == "rateLimitExceeded" || f.reason == "userRateLimitExceeded" ||
          f.reason == "RATE_LIMIT_EXCEEDED");
}

std::optional<std::chrono::seconds> retry_after(const http::Headers& headers, uint64_t now) {
  auto value = http::find_header(headers, "Retry-After");
  if (!value || value->empty()) return std::nullopt;
  std::string_view v = *value;
  if (std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    // Longer runs of digits are clipped here, so std::stoll can't overflow.
    if (v.size() > 9) return std::chrono::seconds(999999999);
    return std::chrono::seconds(std::stoll(std::string(v)));
  }
  // IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT".
  static constexpr std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
  if (v.size() != 29 || v.substr(3, 2) != ", " || v.substr(25) != " GMT") return std::nullopt;
  // The offset gives the month: "Nov" is found at 30, and 30 / 3 + 1 is 11. A match that straddles
  // two names, such as "anF" at 1, isn't at a multiple of three and is refused.
  auto month = kMonths.find(v.substr(8, 3));
  if (month == std::string_view::npos || month % 3) return std::nullopt;
  // Rearranged for start_instant: the example date becomes "1994-11-06T08:49:37Z".
  auto at = start_instant(fmt::format("{}-{:02}-{}T{}Z", v.substr(12, 4), month / 3 + 1,
                                      v.substr(5, 2), v.substr(17, 8)));
  if (!at) return std::nullopt;
  // A date already past gives 0, so the repeat comes at once.
  return std::chrono::seconds(*at > static_cast<int64_t>(now) ? *at - static_cast<int64_t>(now)
                                                              : 0);
}

boost::asio::awaitable<tl::expected<Json, CalendarFailure>> google_get_json(
    const AccountsContext& context, std::string url, const std::string& token) {
  auto client = context.http_client();
  http::Request request;
  request.url = std::move(url);
  request.headers.push_back({"Authorization", "Bearer " + token});
  auto outcome = co_await client.send(std::move(request), boost::asio::use_awaitable);
  // An error that was answered still has a status and goes on below with a null body; only a
  // request without an answer ends here, with status 0.
  if (!outcome && !outcome.error().answered())
    co_return tl::unexpected(
        CalendarFailure{0, {}, {}, "couldn't reach Google Calendar: " + outcome.error().text});
  // A body that couldn't be read counts as null, like one that isn't JSON.
  Json body = outcome ? read_answer(outcome->body) : Json();
  long status = outcome ? outcome->status : outcome.error().status;
  if (status >= 200 && status < 300) co_return body;
  CalendarFailure failure{status, {}, {}, "Google Calendar: request failed"};
  if (outcome) failure.retry_after = retry_after(outcome->headers, context.now_unix());
  if (body.is_object() && body.contains("error")) {
    const Json& error = body["error"];
    failure.reason = error_reason(error);
    if (const std::string* message = text_at(error, "message"))
      if (auto text = base::provider_text(*message); !text.empty())
        failure.text = "Google Calendar: " + text;
  }
  co_return tl::unexpected(std::move(failure));
}

boost::asio::awaitable<tl::expected<std::vector<CalendarEvent>, std::string>> fetch_calendar_events(
    framework::App app, std::shared_ptr<AccountsContext> context, uint64_t generation) {
  auto token = co_await google_access_token(app, context, generation);
  if (!token) co_return tl::unexpected(token.error());
  Session s{app, context, generation, std::move(*token)};
  const std::string base = context->google.api_origin + "/calendar/v3";

  // The pages' entries as one list; paging stops once it shows as many calendars as are kept.
  Json list = {{"items", Json::array()}};
  // Each page is appended and the whole list counted again, because the limit applies across
  // pages; the loop over calendars later picks from the same finished list.
  auto listed = co_await each_page(
      s, base + "/users/me/calendarList?minAccessRole=reader", [&](const Json& page) {
        if (page.is_object() && page.contains("items") && page["items"].is_array())
          for (const auto& entry : page["items"]) list["items"].push_back(entry);
        return shown_calendars(list).size() < kMaxCalendars;
      });
  if (!listed) co_return tl::unexpected(listed.error());

  uint64_t now = context->now_unix();
  // Every calendar is asked with the same window, computed once. The API accepts orderBy startTime
  // only with singleEvents, which lists each occurrence of a repeating event by itself.
  http::FormPairs query = {{"timeMin", utc_timestamp(now)},
                           {"timeMax", utc_timestamp(add_seconds(now, kWindow))},
                           {"singleEvents", "true"},
                           {"orderBy", "startTime"},
                           {"maxResults", "50"}};
  std::vector<CalendarEvent> all;
  for (const auto& entry : shown_calendars(list)) {
    auto calendar = calendar_info(entry);
    if (!calendar) continue;
    auto url = http::authorize_url(
        base + "/calendars/" + encode_path_segment(calendar->id) + "/events", query);
    std::vector<CalendarEvent> own;
    auto read = co_await each_page(s, std::move(url), [&](const Json& page) {
      // The subtraction can't wrap: paging ends as soon as `own` reaches the limit, so it is below
      // 250 whenever a page arrives.
      auto events = read_events(page, *calendar, kMaxEventsPerCalendar - own.size());
      own.insert(own.end(), std::make_move_iterator(events.begin()),
                 std::make_move_iterator(events.end()));
      return own.size() < kMaxEventsPerCalendar;
    });
    if (!read) {
      // Pages already read for this calendar are dropped with `own`, so a later page's failure
      // leaves none of its events in the result.
      base::report("calendar " + calendar->id, read.error());
      continue;
    }
    all.insert(all.end(), std::make_move_iterator(own.begin()), std::make_move_iterator(own.end()));
  }
  sort_events(all);
  // The cut follows the sort, so it drops the latest starts; all-day events sort first and are
  // kept ahead of timed ones.
  if (all.size() > kMaxEvents) all.resize(kMaxEvents);
  co_return all;
}

}  // namespace tovalo::accounts
