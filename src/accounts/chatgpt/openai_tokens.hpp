#pragma once
// The two requests to the OpenAI sign-in host: the token endpoint (code exchange and refresh;
// the caller gives every form field) and the ID-token check with the host's published keys.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "accounts/context.hpp"
#include "net/form.hpp"

namespace tovalo::accounts::chatgpt {

struct OpenaiTokenResponse {
  std::string access_token;
  uint64_t expires_in = 0;
  std::optional<std::string> refresh_token;
  std::optional<std::string> id_token;
  std::optional<std::string> scope;
};

struct OpenaiTokenFailure {
  std::optional<std::string> code;  // the OAuth error code of an error answer
  std::string message;              // for the user; never holds the form
  bool operator==(const OpenaiTokenFailure&) const = default;
};

// Strict reading of a 2xx body; the error names the first fault.
tl::expected<OpenaiTokenResponse, std::string> read_openai_token_response(std::string_view body);

// An answer outside 2xx: `error` and `error_description` when they are text.
OpenaiTokenFailure openai_token_failure(std::string_view body);

boost::asio::awaitable<tl::expected<OpenaiTokenResponse, OpenaiTokenFailure>> openai_token_request(
    const AccountsContext& context, http::FormPairs form);

// The claims, or an error that begins "couldn't verify the sign-in: ". The discovery document
// and the key set come from the sign-in host only.
boost::asio::awaitable<tl::expected<Json, std::string>> verify_id_token(
    const AccountsContext& context, std::string id_token, std::string client_id, std::string nonce);

}  // namespace tovalo::accounts::chatgpt
