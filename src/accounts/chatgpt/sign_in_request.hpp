#pragma once
// The ChatGPT sign-in's browser request and code exchange, in the order OpenAI is sent them.

#include <optional>
#include <string>
#include <string_view>

#include "accounts/context.hpp"
#include "accounts/records.hpp"
#include "net/form.hpp"

namespace tovalo::accounts::chatgpt {

inline constexpr char kCallbackPath[] = "/auth/callback";
inline constexpr char kFirstClientId[] = "dynamic_agent_client";
inline constexpr char kScope[] =
    "openid profile email offline_access resource.invoke chatgpt.tokens.use.direct";
inline constexpr char kAgentNameHint[] = "Tovalo";
inline constexpr char kServiceName[] = "ChatGPT";

struct AuthorizeInputs {
  const Saved& saved;  // the copy taken when the attempt started
  std::string redirect_uri;
  std::string state;
  std::string nonce;
  std::string code_challenge;
  bool reconsent = false;
};

http::FormPairs authorize_params(const OpenaiEndpoints& endpoints, const AuthorizeInputs& in);

http::FormPairs code_exchange_form(const OpenaiEndpoints& endpoints, std::string_view client_id,
                                   std::string_view code, std::string_view verifier,
                                   std::string_view redirect_uri);

}  // namespace tovalo::accounts::chatgpt
