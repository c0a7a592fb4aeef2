#include "accounts/google/fetch.hpp"

#include <boost/asio/use_awaitable.hpp>

#include "accounts/google/events.hpp"
#include "accounts/google/tokens.hpp"
#include "base/provider_json.hpp"
#include "base/report.hpp"
#include "net/form.hpp"

namespace tovalo::accounts {

namespace {
constexpr uint64_t kWindow = 14 * 86400;
}

boost::asio::awaitable<tl::expected<Json, std::string>> google_get_json(
    const AccountsContext& context, std::string url, const std::string& token) {
  auto client = context.http_client();
  http::Request request;
  request.url = std::move(url);
  request.headers.push_back({"Authorization", "Bearer " + token});
  auto outcome = co_await client.send(std::move(request), boost::asio::use_awaitable);
  if (!outcome && !outcome.error().answered())
    co_return tl::unexpected("couldn't reach Google Calendar: " + outcome.error().text);
  // A body that couldn't be read counts as null, like one that isn't JSON.
  Json body = outcome ? base::parse_provider_json(outcome->body) : Json();
  if (body.is_discarded()) body = nullptr;
  long status = outcome ? outcome->status : outcome.error().status;
  if (status >= 200 && status < 300) co_return body;
  const Json::json_pointer where("/error/message");
  if (body.is_object() && body.contains(where) && body.at(where).is_string())
    co_return tl::unexpected("Google Calendar: " + body.at(where).get<std::string>());
  co_return tl::unexpected(std::string("Google Calendar: request failed"));
}

boost::asio::awaitable<tl::expected<std::vector<CalendarEvent>, std::string>> fetch_calendar_events(
    framework::App app, std::shared_ptr<AccountsContext> context) {
  auto token = co_await google_access_token(app, context);
  if (!token) co_return tl::unexpected(token.error());
  const std::string base = context->google.api_origin + "/calendar/v3";
  auto list = co_await google_get_json(
      *context, base + "/users/me/calendarList?minAccessRole=reader", *token);
  if (!list) co_return tl::unexpected(list.error());

  uint64_t now = context->now_unix();
  http::FormPairs query = {{"timeMin", utc_timestamp(now)},
                           {"timeMax", utc_timestamp(add_seconds(now, kWindow))},
                           {"singleEvents", "true"},
                           {"orderBy", "startTime"},
                           {"maxResults", "50"}};
  std::vector<CalendarEvent> all;
  for (const auto& entry : shown_calendars(*list)) {
    auto calendar = calendar_info(entry);
    if (!calendar) continue;
    auto url = http::authorize_url(
        base + "/calendars/" + encode_path_segment(calendar->id) + "/events", query);
    auto events = co_await google_get_json(*context, std::move(url), *token);
    if (!events) {
      base::report("calendar " + calendar->id, events.error());
      continue;
    }
    auto read = read_events(*events, *calendar);
    all.insert(all.end(), std::make_move_iterator(read.begin()),
               std::make_move_iterator(read.end()));
  }
  sort_events(all);
  co_return all;
}

}  // namespace tovalo::accounts
