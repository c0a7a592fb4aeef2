#pragma once
// Google's OAuth client in effect and the one request to its token endpoint.

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>

#include "accounts/context.hpp"
#include "framework/app.hpp"
#include "net/form.hpp"

namespace tovalo::accounts {

struct GoogleClient {
  std::string client_id;
  std::string client_secret;
};

// The settings' calendar.clientId / clientSecret, trimmed; each empty one falls back to the
// build's default on its own.
GoogleClient google_client(const framework::App& app, const AccountsContext& context);

struct GoogleTokenResponse {
  std::string access_token;
  uint64_t expires_in = 0;
  std::optional<std::string> refresh_token;
  std::optional<std::string> id_token;
};

struct TokenFailure {
  std::optional<std::string> code;  // the OAuth error code, when Google gave one
  std::string message;              // for the user; never holds the form
};

// Strict reading of a 2xx body; the error text names the first fault.
tl::expected<GoogleTokenResponse, std::string> read_google_token_response(const std::string& body);

// POST {oauth origin}/token with the pairs as a form body, in the given order.
boost::asio::awaitable<tl::expected<GoogleTokenResponse, TokenFailure>> google_token_request(
    const AccountsContext& context, http::FormPairs form);

// The `email` claim of an id token's payload, read without verification (the token comes
// straight from the token endpoint over TLS and only names the account on screen).
std::optional<std::string> email_from_id_token(const std::string& id_token);

}  // namespace tovalo::accounts
