#pragma once
// The ChatGPT sign-in's browser request and code exchange, in the order OpenAI is sent them.

#include <optional>
#include <string>
#include <string_view>

#include "accounts/records.hpp"
#include "net/form.hpp"

namespace tovalo::accounts::chatgpt {

inline constexpr char kCallbackPath[] = "/auth/callback";
inline constexpr unsigned short kPreferredPort = 1455;
inline constexpr char kFirstClientId[] = "dynamic_agent_client";
inline constexpr char kScope[] =
    "openid profile email offline_access resource.invoke chatgpt.tokens.use.direct";
inline constexpr char kAgentNameHint[] = "Tovalo";
inline constexpr char kServiceName[] = "ChatGPT";

// Where the sign-in host and the API live; a build setting in the program, local fakes in tests.
struct OpenaiEndpoints {
  std::string auth_origin;  // authorize, token, key set; also the ID tokens' issuer
  std::string api_origin;   // "/v1" below it

  static OpenaiEndpoints built_in();
  std::string authorize_url() const { return auth_origin + "/api/accounts/authorize"; }
  std::string token_url() const { return auth_origin + "/api/accounts/oauth/token"; }
  std::string api_base() const { return api_origin + "/v1"; }
};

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
