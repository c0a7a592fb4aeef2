/*
 * Checks the token request and the id token verification on their own, with a local server and no
 * running application. Each test sets routes on the server, runs one coroutine to its end and
 * compares the result with what the server recorded. The failure cases fix how an answer becomes a
 * code and a message, which callers need in order to tell a dead refresh token from a passing
 * refusal. The verification cases follow the path from the published configuration to the key set
 * and then to the claims.
 */
#include "accounts/chatgpt/openai_tokens.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "fake_http_server.hpp"
#include "jwt_issuer.hpp"
#include "net/form.hpp"

namespace tovalo::accounts::chatgpt {
namespace {

using testing::FakeHttpServer;
using testing::Reply;

// Runs the coroutine on the calling thread with an io_context of its own. io.run() returns once
// the work is done, so get() doesn't block, and an exception from the coroutine is thrown again
// there.
template <class Awaitable>
auto run(Awaitable task) {
  boost::asio::io_context io;
  auto future = boost::asio::co_spawn(io, std::move(task), boost::asio::use_future);
  io.run();
  return future.get();
}

class OpenaiTokens : public ::testing::Test {
 protected:
  void SetUp() override {
    context.openai.auth_origin = auth.origin();
    // None of these calls should need the API, so it gets a loopback address that isn't one of the
    // fake servers.
    context.openai.api_origin = "http://127.0.0.1:9";
    context.now_unix = [] { return uint64_t{1'800'000'000}; };
  }
  FakeHttpServer auth;
  AccountsContext context;
};

TEST_F(OpenaiTokens, PostsTheFormAndReadsTheAnswer) {
  auth.route("POST", "/api/accounts/oauth/token",
             Reply::json(200, R"({"access_token":"at","expires_in":3600,"scope":"a b","x":1})"));
  // The space in "r t" is there to show the form encoding: it is sent as a plus sign. The unknown
  // x in the answer is ignored, and the absent refresh token reads as nullopt.
  auto result = run(
      openai_token_request(context, {{"grant_type", "refresh_token"}, {"refresh_token", "r t"}}));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->access_token, "at");
  EXPECT_EQ(result->expires_in, 3600u);
  EXPECT_EQ(result->scope, "a b");
  EXPECT_EQ(result->refresh_token, std::nullopt);
  auto sent = auth.requests().at(0);
  EXPECT_EQ(sent.body, "grant_type=refresh_token&refresh_token=r+t");
  EXPECT_EQ(sent.header("accept"), "application/json");
}

// The code comes from error, error.code or a top-level code. The message comes from
// error_description or error.message; a top-level message isn't used. A value that isn't a string
// counts as missing, so a description of 5 gives the general sentence.
TEST_F(OpenaiTokens, FailuresTable) {
  struct Case {
    Reply reply;
    OpenaiTokenFailure want;
  };
  const std::vector<Case> cases{
      {Reply::json(400, R"({"error":"invalid_grant","error_description":"Code used"})"),
       {"invalid_grant", "Code used"}},
      {Reply::json(400, R"({"error":"invalid_grant","error_description":5})"),
       {"invalid_grant", "OpenAI refused the request"}},
      {Reply::text(500, "<html>down</html>", "text/html"), {{}, "OpenAI refused the request"}},
      {Reply::json(401, R"({"error":"refresh_token_reused"})"),
       {"refresh_token_reused", "OpenAI refused the request"}},
      // The sign-in host also answers with an error object, or the code at the top.
      {Reply::json(401, R"({"error":{"code":"refresh_token_reused","message":"Already used"}})"),
       {"refresh_token_reused", "Already used"}},
      {Reply::json(401, R"({"error":{"code":"token_expired","type":"invalid_request_error"}})"),
       {"token_expired", "OpenAI refused the request"}},
      {Reply::json(400, R"({"code":"refresh_token_invalidated","message":"x"})"),
       {"refresh_token_invalidated", "OpenAI refused the request"}},
      {Reply::json(400, R"({"error":{"code":5}})"), {{}, "OpenAI refused the request"}},
  };
  for (const auto& c : cases) {
    auth.route("POST", "/api/accounts/oauth/token", c.reply);
    auto result = run(openai_token_request(context, {}));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.want) << c.reply.body;
  }
  // Successful answers that can't be used: no lifetime, a negative one, a fractional one, and an
  // array in place of an object. They carry no code, so they can't be taken for a dead refresh
  // token.
  for (const char* bad : {R"({"access_token":"a"})", R"({"access_token":"a","expires_in":-1})",
                          R"({"access_token":"a","expires_in":1.5})", "[]"}) {
    auth.route("POST", "/api/accounts/oauth/token", Reply::json(200, bad));
    auto result = run(openai_token_request(context, {}));
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().code);
    EXPECT_TRUE(result.error().message.starts_with("unexpected answer from OpenAI: ")) << bad;
  }
  auth.stop();
  auto result = run(openai_token_request(context, {}));
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().message.starts_with("couldn't reach OpenAI: "));
}

TEST_F(OpenaiTokens, VerifiesWithTheIssuersKeySet) {
  testing::JwtIssuer issuer;
  Json keys = {{"keys", {issuer.jwk("k1")}}};
  auth.route("GET", "/.well-known/openid-configuration",
             Reply::json(200, Json{{"jwks_uri", auth.origin() + "/keys.json"}}.dump()));
  auth.route("GET", "/keys.json", Reply::json(200, keys.dump()));
  // The claims fit the call below: the issuer is the auth origin, the audience is the client id,
  // and exp lies 60 seconds after the fixture's clock.
  Json claims = {{"iss", auth.origin()},
                 {"aud", "app_1"},
                 {"exp", 1'800'000'060},
                 {"nonce", "n"},
                 {"email", "me@example.test"}};
  auto token = issuer.mint({{"alg", "RS256"}, {"kid", "k1"}}, claims);
  auto result = run(verify_id_token(context, token, "app_1", "n"));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ((*result)["email"], "me@example.test");

  // Same token and keys, with only the expected nonce changed, so the nonce alone causes the
  // failure.
  auto wrong = run(verify_id_token(context, token, "app_1", "other"));
  EXPECT_EQ(wrong.error(), "couldn't verify the sign-in: nonce mismatch");

  // A key set published elsewhere is never fetched.
  FakeHttpServer foreign;
  // The foreign server offers the very keys that signed the token. The refusal therefore comes
  // from where the set is published, not from its contents.
  foreign.route("GET", "/keys.json", Reply::json(200, keys.dump()));
  auth.route("GET", "/.well-known/openid-configuration",
             Reply::json(200, Json{{"jwks_uri", foreign.origin() + "/keys.json"}}.dump()));
  auto elsewhere = run(verify_id_token(context, token, "app_1", "n"));
  EXPECT_EQ(elsewhere.error(), "couldn't verify the sign-in: key set is on an unexpected host");
  EXPECT_EQ(foreign.requests().size(), 0u);

  // The new route takes effect on the next call, so the earlier configuration isn't reused. A
  // refused configuration request ends as no key set published.
  auth.route("GET", "/.well-known/openid-configuration", Reply::json(404, R"({"error":"no"})"));
  EXPECT_EQ(run(verify_id_token(context, token, "app_1", "n")).error(),
            "couldn't verify the sign-in: no key set published");
}

}  // namespace
}  // namespace tovalo::accounts::chatgpt
