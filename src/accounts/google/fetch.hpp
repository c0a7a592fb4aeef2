#pragma once
// The events of the next 14 days from the calendars the user shows, merged in start order.

#include <boost/asio/awaitable.hpp>
#include <string>
#include <vector>

#include "accounts/context.hpp"
#include "accounts/states.hpp"
#include "framework/app.hpp"

namespace tovalo::accounts {

// An authorised GET; a 2xx body that isn't JSON reads as null.
boost::asio::awaitable<tl::expected<Json, std::string>> google_get_json(
    const AccountsContext& context, std::string url, const std::string& token);

// Fails only without a token or a calendar list; a calendar whose events fail is one line on
// standard error and contributes nothing.
boost::asio::awaitable<tl::expected<std::vector<CalendarEvent>, std::string>> fetch_calendar_events(
    framework::App app, std::shared_ptr<AccountsContext> context);

}  // namespace tovalo::accounts
