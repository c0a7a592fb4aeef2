#pragma once
// Connecting and disconnecting the Google account: the browser sign-in with a loopback
// redirect and PKCE, the code exchange, storing the account; and the disconnect that forgets
// it at once and then revokes its refresh token.

#include <boost/asio/awaitable.hpp>

#include "accounts/context.hpp"
#include "accounts/states.hpp"
#include "framework/app.hpp"
#include "framework/result.hpp"

namespace tovalo::accounts {

inline constexpr char kGoogleBusy[] = "Already waiting for Google in the browser.";
inline constexpr char kGoogleNoClient[] =
    "Google sign-in needs a client of your own: enter its client ID under \"Google sign-in "
    "client\" on the Accounts tab, then connect.";

// The body of `google_connect`: null once connected, or the error text (also kept as the
// account's error, except for the busy refusal). Needs Google and Vault registered.
boost::asio::awaitable<framework::Result<Json>> google_sign_in(
    framework::App app, std::shared_ptr<AccountsContext> context);

// The body of `google_cancel_sign_in`: a sign-in that waits ends at once with
// kSignInCancelled, its listener closed, nothing stored and no error kept; one exchanging its
// code ends when the exchange does, storing nothing. Without a sign-in nothing happens.
void cancel_google_sign_in(Google& google);

// The body of `google_disconnect`: always null.
boost::asio::awaitable<framework::Result<Json>> google_disconnect(
    framework::App app, std::shared_ptr<AccountsContext> context);

// The consent page's URL with its nine pairs in order.
std::string google_consent_url(const AccountsContext& context, const std::string& client_id,
                               const std::string& redirect_uri, const std::string& challenge,
                               const std::string& state);

}  // namespace tovalo::accounts
