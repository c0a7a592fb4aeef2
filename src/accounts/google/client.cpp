/*
 * Chooses the Google OAuth client, requests tokens and reads the email from an ID token.
 * google_client starts from the build's values and lets the settings replace them.
 * google_token_request separates a failed send, a success and a refusal; a failure carries an
 * error code only when the refusal's body could be read as an OAuth error, so code that looks at
 * the code must expect it to be empty.
 */
#include "accounts/google/client.hpp"

#include <boost/asio/use_awaitable.hpp>

#include "base/provider_json.hpp"
#include "base/provider_text.hpp"
#include "net/random.hpp"
#include "settings/store.hpp"

namespace tovalo::accounts {

namespace {

std::string trim_space(const std::string& s) {
  // The settings store already trims; this keeps a space-only value from counting as set.
  size_t b = s.find_first_not_of(" \t\r\n\f\v");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n\f\v");
  // Both ends are inclusive, hence the + 1: " ab " has b = 1 and e = 2, which gives two
  // characters.
  return s.substr(b, e - b + 1);
}

}  // namespace

GoogleClient google_client(const framework::App& app, const AccountsContext& context) {
  GoogleClient client{context.google.default_client_id, context.google.default_client_secret};
  // Without a registered settings store the build's values stand.
  if (app.try_state<SettingsStore>()) {
    auto settings = settings_snapshot(app);
    // Id and secret are replaced separately, and a blank setting leaves the build's value in
    // place.
    if (auto id = trim_space(settings.calendar.client_id); !id.empty()) client.client_id = id;
    if (auto secret = trim_space(settings.calendar.client_secret); !secret.empty())
      client.client_secret = secret;
  }
  return client;
}

tl::expected<GoogleTokenResponse, std::string> read_google_token_response(const std::string& body) {
  Json j = base::parse_provider_json(body);
  if (j.is_discarded()) return tl::unexpected(std::string("the answer is not JSON"));
  if (!j.is_object()) return tl::unexpected(std::string("the answer is not a JSON object"));
  GoogleTokenResponse r;
  auto access = j.find("access_token");
  if (access == j.end() || !access->is_string())
    return tl::unexpected(std::string("missing or invalid access_token"));
  r.access_token = access->get<std::string>();
  auto expires = j.find("expires_in");
  // The type must be a non-negative JSON integer; a quoted "3600" is refused.
  if (expires == j.end() || !expires->is_number_unsigned())
    return tl::unexpected(std::string("missing or invalid expires_in"));
  r.expires_in = expires->get<uint64_t>();
  for (auto [name, field] :
       {std::pair{"refresh_token", &r.refresh_token}, std::pair{"id_token", &r.id_token}}) {
    auto it = j.find(name);
    if (it == j.end()) continue;
    // Absent is allowed, but a null or a number in an optional member fails the whole answer.
    if (!it->is_string()) return tl::unexpected(std::string("invalid ") + name);
    *field = it->get<std::string>();
  }
  return r;
}

boost::asio::awaitable<tl::expected<GoogleTokenResponse, TokenFailure>> google_token_request(
    const AccountsContext& context, http::FormPairs form) {
  auto client = context.http_client();
  auto request = http::form_post(context.google.oauth_origin + "/token", form);
  auto outcome = co_await client.send(std::move(request), boost::asio::use_awaitable);
  if (!outcome) {
    if (!outcome.error().answered())
      co_return tl::unexpected(TokenFailure{{}, "couldn't reach Google: " + outcome.error().text});
    // The status came; the body didn't.
    if (outcome.error().status >= 200 && outcome.error().status < 300)
      co_return tl::unexpected(
          TokenFailure{{}, "unexpected answer from Google: " + outcome.error().text});
    co_return tl::unexpected(TokenFailure{{}, "Google refused the request"});
  }
  if (outcome->ok()) {
    auto token = read_google_token_response(outcome->body);
    if (!token)
      co_return tl::unexpected(TokenFailure{{}, "unexpected answer from Google: " + token.error()});
    co_return std::move(*token);
  }
  Json j = base::parse_provider_json(outcome->body);
  if (j.is_object()) {
    auto error = j.find("error");
    auto description = j.find("error_description");
    // A description of the wrong type discredits the whole error body:
    // {"error":"invalid_grant","error_description":5} ends in the generic refusal below, without
    // its code.
    bool description_ok = description == j.end() || description->is_string();
    if (error != j.end() && error->is_string() && description_ok) {
      std::string code = error->get<std::string>();
      std::string message;
      if (description != j.end())
        message = base::provider_text(description->get_ref<const std::string&>());
      // The message falls back in steps, from the description to the code to a fixed text, so it
      // is never empty. Only the message goes through provider_text; the code is handed on as
      // received, for comparison.
      if (message.empty()) message = base::provider_text(code);
      if (message.empty()) message = "Google refused the request";
      co_return tl::unexpected(TokenFailure{code, message});
    }
  }
  co_return tl::unexpected(TokenFailure{{}, "Google refused the request"});
}

// Decodes the middle part of the token and reads one claim, without checking the signature, so the
// result is no proof of identity. Each fault, from a missing dot to an email that isn't text,
// gives nullopt.
std::optional<std::string> email_from_id_token(const std::string& id_token) {
  auto first = id_token.find('.');
  if (first == std::string::npos) return std::nullopt;
  auto second = id_token.find('.', first + 1);
  // For "a.bcd.e" the dots are at 1 and 5, so three characters are taken from position 2. Without
  // a second dot the rest of the string is the payload.
  std::string payload = id_token.substr(
      first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
  while (!payload.empty() && payload.back() == '=') payload.pop_back();
  // JWT parts are base64url without padding; any trailing '=' was dropped above, so a padded
  // payload is read the same way.
  auto bytes = http::base64url_decode(payload);
  if (!bytes) return std::nullopt;
  Json claims = base::parse_provider_json(*bytes);
  if (!claims.is_object()) return std::nullopt;
  auto email = claims.find("email");
  if (email == claims.end() || !email->is_string()) return std::nullopt;
  return email->get<std::string>();
}

}  // namespace tovalo::accounts
