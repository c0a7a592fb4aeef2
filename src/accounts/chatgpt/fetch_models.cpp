/*
 * Gets an access token, requests the models list with it and turns the JSON answer into entries.
 * Each failure ends the coroutine with a text, and without a token no request is sent.
 */
#include "accounts/chatgpt/fetch_models.hpp"

#include <boost/asio/use_awaitable.hpp>

#include "accounts/chatgpt/account_tokens.hpp"
#include "base/provider_json.hpp"

namespace tovalo::accounts::chatgpt {

boost::asio::awaitable<tl::expected<std::vector<ModelEntry>, std::string>> fetch_chatgpt_models(
    framework::App app, std::shared_ptr<const AccountsContext> context) {
  auto token = co_await chatgpt_access_token(app, context);
  if (!token) co_return tl::unexpected(token.error());
  auto client = context->http_client();
  http::Request request;
  request.url = context->openai.api_base() + "/models";
  request.headers.emplace_back("Authorization", "Bearer " + *token);
  auto outcome = co_await client.send(std::move(request), boost::asio::use_awaitable);
  if (!outcome) {
    // Separates a request that got no answer from one whose answer was unusable, so the text
    // blames the connection only in the first case.
    if (!outcome.error().answered())
      co_return tl::unexpected("couldn't reach OpenAI: " + outcome.error().text);
    co_return tl::unexpected("unexpected answer from OpenAI: " + outcome.error().text);
  }
  // The status is not looked at: an error object simply has no list.
  Json body = base::parse_provider_json(outcome->body);
  // Text that doesn't parse yields a discarded value, not an exception.
  if (body.is_discarded())
    co_return tl::unexpected(std::string("unexpected answer from OpenAI: the answer is not JSON"));
  co_return model_entries(body);
}

}  // namespace tovalo::accounts::chatgpt
