/*
 * Builds the parameters of the browser's sign-in request and the form that later trades the code
 * for tokens. The two must agree: the exchange needs the same redirect_uri and client id as the
 * request, and the verifier from which code_challenge was made.
 */
#include "accounts/chatgpt/sign_in_request.hpp"

namespace tovalo::accounts::chatgpt {

http::FormPairs authorize_params(const OpenaiEndpoints& endpoints, const AuthorizeInputs& in) {
  http::FormPairs pairs{
      {"client_id", in.saved.client_id.value_or(kFirstClientId)},
      {"response_type", "code"},
      {"redirect_uri", in.redirect_uri},
      {"scope", kScope},
      {"resource", endpoints.api_base()},
      {"state", in.state},
      {"nonce", in.nonce},
      {"code_challenge_method", "S256"},
      {"code_challenge", in.code_challenge},
      {"ext_agent_host_id", in.saved.host_id},
  };
  // Goes with the fallback to kFirstClientId above: once a client id is saved, that id is sent and
  // the hint is left out.
  if (!in.saved.client_id) pairs.emplace_back("agent_name_hint", kAgentNameHint);
  if (in.saved.email) pairs.emplace_back("login_hint", *in.saved.email);
  if (in.reconsent) pairs.emplace_back("prompt", "consent");
  return pairs;
}

// No fallback here: the caller passes the client id to use.
http::FormPairs code_exchange_form(const OpenaiEndpoints& endpoints, std::string_view client_id,
                                   std::string_view code, std::string_view verifier,
                                   std::string_view redirect_uri) {
  return {
      {"grant_type", "authorization_code"},
      {"client_id", std::string(client_id)},
      {"code", std::string(code)},
      {"code_verifier", std::string(verifier)},
      {"redirect_uri", std::string(redirect_uri)},
      {"resource", endpoints.api_base()},
  };
}

}  // namespace tovalo::accounts::chatgpt
