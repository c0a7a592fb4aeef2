/*
 * Sends forms to the OpenAI token endpoint and checks ID tokens against the keys the sign-in host
 * publishes. openai_token_request sorts the outcomes: a successful body goes through the strict
 * reader, an error answer through the lenient failure reader, and a failed send becomes a message
 * without a code. verify_id_token works in a fixed order, as each step needs the one before:
 * discovery document, key set, claims.
 */
#include "accounts/chatgpt/openai_tokens.hpp"

#include <boost/asio/use_awaitable.hpp>

#include "accounts/chatgpt/id_token.hpp"
#include "base/provider_json.hpp"
#include "base/provider_text.hpp"

namespace tovalo::accounts::chatgpt {
namespace {

constexpr char kRefused[] = "OpenAI refused the request";

tl::unexpected<std::string> fault(std::string text) { return tl::unexpected(std::move(text)); }

}  // namespace

tl::expected<OpenaiTokenResponse, std::string> read_openai_token_response(std::string_view body) {
  Json j = base::parse_provider_json(body);
  if (j.is_discarded()) return fault("the answer is not JSON");
  if (!j.is_object()) return fault("the answer is not a JSON object");
  OpenaiTokenResponse r;
  auto access = j.find("access_token");
  if (access == j.end() || !access->is_string()) return fault("missing or invalid access_token");
  r.access_token = access->get<std::string>();
  auto expires = j.find("expires_in");
  // Only a non-negative JSON integer passes: 3600 is read, while "3600", -1 and 3600.0 are
  // refused.
  if (expires == j.end() || !expires->is_number_unsigned())
    return fault("missing or invalid expires_in");
  r.expires_in = expires->get<uint64_t>();
  for (auto [name, field] : {std::pair{"refresh_token", &r.refresh_token},
                             std::pair{"id_token", &r.id_token}, std::pair{"scope", &r.scope}}) {
    auto it = j.find(name);
    if (it == j.end()) continue;
    // An optional field may be absent, but one that is present with another type, null included,
    // fails the whole answer.
    if (!it->is_string()) return fault(std::string("invalid ") + name);
    *field = it->get<std::string>();
  }
  return r;
}

OpenaiTokenFailure openai_token_failure(std::string_view body) {
  Json j = base::parse_provider_json(body);
  // A body that isn't JSON parses to a discarded value, which is no object either, so it also ends
  // here with the fixed message and no code.
  if (!j.is_object()) return {std::nullopt, kRefused};
  OpenaiTokenFailure failure{std::nullopt, kRefused};
  // Gives pointers into j instead of copies; they hold only while j lives, so the texts are copied
  // into failure before the return.
  auto text_of = [](const Json& object, const char* name) -> const std::string* {
    auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
  };
  // The code comes as the OAuth `error` text, as an `error` object's `code`, or at the top.
  const std::string* code = text_of(j, "error");
  const std::string* message = text_of(j, "error_description");
  if (auto error = j.find("error"); error != j.end() && error->is_object()) {
    // With an error object, code is still null at this point. A top-level error_description wins
    // over the object's message: {"error":{"code":"invalid_grant","message":"Expired"}} has no
    // description, so both values come from the object.
    code = text_of(*error, "code");
    if (!message) message = text_of(*error, "message");
  }
  if (!code) code = text_of(j, "code");
  if (code) failure.code = *code;
  // A message that provider_text reduces to nothing leaves the fixed text in place.
  if (message)
    if (auto text = base::provider_text(*message); !text.empty()) failure.message = std::move(text);
  return failure;
}

boost::asio::awaitable<tl::expected<OpenaiTokenResponse, OpenaiTokenFailure>> openai_token_request(
    const AccountsContext& context, http::FormPairs form) {
  auto client = context.http_client();
  auto request = http::form_post(context.openai.token_url(), form);
  request.headers.emplace_back("accept", "application/json");
  auto outcome = co_await client.send(std::move(request), boost::asio::use_awaitable);
  if (!outcome) {
    const auto& error = outcome.error();
    if (!error.answered())
      co_return tl::unexpected(OpenaiTokenFailure{{}, "couldn't reach OpenAI: " + error.text});
    // The send failed although a status came. A 200 is then reported as an unexpected answer,
    // while a 400 counts as a refusal, without a code because there is no body to read one from.
    if (error.status >= 200 && error.status < 300)
      co_return tl::unexpected(
          OpenaiTokenFailure{{}, "unexpected answer from OpenAI: " + error.text});
    co_return tl::unexpected(OpenaiTokenFailure{{}, kRefused});
  }
  if (!outcome->ok()) co_return tl::unexpected(openai_token_failure(outcome->body));
  auto token = read_openai_token_response(outcome->body);
  if (!token)
    co_return tl::unexpected(
        OpenaiTokenFailure{{}, "unexpected answer from OpenAI: " + token.error()});
  co_return std::move(*token);
}

// The three strings are taken by value so that the coroutine keeps them across its waits; context
// is a reference and must outlive the whole check.
boost::asio::awaitable<tl::expected<Json, std::string>> verify_id_token(
    const AccountsContext& context, std::string id_token, std::string client_id,
    std::string nonce) {
  auto failed = [](std::string detail) {
    return tl::unexpected(std::string(kVerifyPrefix) + detail);
  };
  const std::string& issuer = context.openai.auth_origin;
  auto get_json = [&](std::string url) -> boost::asio::awaitable<tl::expected<Json, std::string>> {
    auto client = context.http_client();
    http::Request request;
    request.url = std::move(url);
    auto outcome = co_await client.send(std::move(request), boost::asio::use_awaitable);
    if (!outcome) co_return tl::unexpected(outcome.error().text);
    Json j = base::parse_provider_json(outcome->body);
    if (j.is_discarded()) co_return tl::unexpected(std::string("the answer is not JSON"));
    co_return j;
  };

  auto discovery = co_await get_json(issuer + "/.well-known/openid-configuration");
  if (!discovery) co_return failed(discovery.error());
  auto location = key_set_location(*discovery, issuer);
  if (!location) co_return failed(location.error());
  auto key_set = co_await get_json(*location);
  if (!key_set) co_return failed(key_set.error());
  // A context without a clock falls back to the system's, so the claims are checked against a
  // current time either way.
  auto now = context.now_unix ? context.now_unix() : system_now_unix();
  auto claims =
      check_id_token(id_token, *key_set, {issuer, client_id, nonce, static_cast<int64_t>(now)});
  if (!claims) co_return failed(claims.error());
  co_return std::move(*claims);
}

}  // namespace tovalo::accounts::chatgpt
