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

inline constexpr char kGoogleAccountChanged[] = "the Google account changed meanwhile";

// For the account of `generation` only: once it is gone or replaced the answer is an error and
// nothing is stored or dropped. A `rejected` token (one the API refused) counts as expired.
boost::asio::awaitable<tl::expected<std::string, std::string>> google_access_token(
    framework::App app, std::shared_ptr<AccountsContext> context, uint64_t generation,
    std::optional<std::string> rejected = std::nullopt);

// Replaces the Google state's error while `generation` is current, then emits accounts:changed.
void set_google_error(const framework::App& app, std::optional<std::string> error,
                      uint64_t generation);

}  // namespace tovalo::accounts
