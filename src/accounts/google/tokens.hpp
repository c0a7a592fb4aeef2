#pragma once
// The access token for the Calendar requests: the cached one while it has more than a minute
// left, else a renewal with the stored refresh token. A refresh token Google no longer
// accepts drops the account.

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>

#include "accounts/context.hpp"
#include "framework/app.hpp"

namespace tovalo::accounts {

inline constexpr char kGoogleDisconnected[] =
    "Google Calendar was disconnected. Connect again to see your events.";

boost::asio::awaitable<tl::expected<std::string, std::string>> google_access_token(
    framework::App app, std::shared_ptr<AccountsContext> context);

// Replaces the Google state's error, then emits accounts:changed.
void set_google_error(const framework::App& app, std::optional<std::string> error);

}  // namespace tovalo::accounts
