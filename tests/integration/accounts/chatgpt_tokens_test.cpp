// The ChatGPT access token inside a running application: reuse, one shared refresh, a dead
// refresh token signing out, and a refresh that ends after the tokens were dropped.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <fstream>
#include <future>
#include <thread>

#include "accounts/chatgpt/account_tokens.hpp"
#include "accounts/chatgpt/commands.hpp"
#include "accounts/chatgpt/fetch_models.hpp"
#include "accounts/start.hpp"
#include "accounts/states.hpp"
#include "accounts/vault.hpp"
#include "accounts_app.hpp"
#include "app/runtime.hpp"
#include "fake_data_protection.hpp"
#include "fake_http_server.hpp"
#include "headless_app.hpp"
#include "net/form.hpp"
#include "temp_dir.hpp"

namespace tovalo::accounts::chatgpt {
namespace {

using namespace std::chrono_literals;
using testing::FakeHttpServer;
using testing::HeadlessApp;
using testing::Reply;

// Fixed clock for the whole fixture. With time standing still, the seconds left on a token are
// exactly expires_at minus kNow, so the boundary cases can't drift on a slow machine.
constexpr uint64_t kNow = 1'800'000'000;
constexpr char kTokenPath[] = "/api/accounts/oauth/token";

// Runs the real accounts code in a headless application whose OpenAI origins point at two local
// servers: auth answers token requests, api answers the models list. Tests put a sign-in straight
// into the ChatGpt state, start coroutines on the runtime and then compare the state, the vault
// and the recorded requests.
class ChatgptTokens : public ::testing::Test {
 protected:
  // The context is filled through a non-const pointer and then kept as a pointer to const, so a
  // test can't alter it once the application runs. If an ASSERT here fails, gtest skips the test
  // body.
  void SetUp() override {
    auto c = std::make_shared<AccountsContext>();
    c->openai.auth_origin = auth.origin();
    c->openai.api_origin = api.origin();
    c->now_unix = [] { return kNow; };
    context = c;
    auto file = tmp.path() / "accounts.bin";
    host = std::make_unique<HeadlessApp>(
        testing::accounts_test_context("test.tovalo.chatgpt"), [this, file](framework::Builder& b) {
          b.setup([this, file](framework::App& app) -> framework::Status {
            open_accounts(app, file, protector);
            return {};
          });
        });
    ASSERT_TRUE(host->built()) << host->build_error();
    ASSERT_TRUE(testing::accounts_in(*host));
  }

  ChatGpt& state() { return host->app().state<ChatGpt>(); }

  // Writes the in-memory state only and leaves the vault alone. A vault value a test sees
  // afterwards was therefore put there by the code under test. An access of nullopt leaves just
  // the refresh token.
  void sign_in(std::optional<std::string> access, uint64_t expires_at) {
    std::lock_guard lock(state().mutex);
    auto& s = state().saved;
    s.client_id = "app_1";
    s.email = "me@example.test";
    s.refresh_token = "rt-1";
    s.access_token = std::move(access);
    s.expires_at = expires_at;
    s.scopes = {"openid", "chatgpt.tokens.use.direct"};
  }

  // Returns a copy taken under the mutex, so several assertions read one consistent snapshot while
  // runtime threads go on. It takes the lock itself, so call it without holding it.
  Saved saved() {
    std::lock_guard lock(state().mutex);
    return state().saved;
  }

  // Starts the coroutine and returns at once, which lets a test have several requests in flight or
  // act on the state before calling get().
  std::future<tl::expected<std::string, std::string>> ask() {
    return boost::asio::co_spawn(Runtime::get().executor(),
                                 chatgpt_access_token(host->app(), context),
                                 boost::asio::use_future);
  }

  testing::TempDir tmp;
  FakeHttpServer auth;
  FakeHttpServer api;
  std::shared_ptr<platform::FakeDataProtection> protector =
      std::make_shared<platform::FakeDataProtection>();
  std::shared_ptr<const AccountsContext> context;
  // Declared last so that it is destroyed first: the application goes away while the servers, the
  // protector and the temporary directory still exist.
  std::unique_ptr<HeadlessApp> host;
};

TEST_F(ChatgptTokens, ReusesUntilAMinuteIsLeft) {
  auth.route("POST", kTokenPath,
             Reply::json(200, R"({"access_token":"at-2","expires_in":3600,"scope":" a\u3000b "})"));
  // 61 seconds left is still enough, so the stored token is returned and the server sees nothing.
  sign_in("at-1", kNow + 61);
  EXPECT_EQ(ask().get().value(), "at-1");
  EXPECT_EQ(auth.requests().size(), 0u);

  // One second less reaches the limit: with exactly 60 seconds left the token is refreshed.
  sign_in("at-1", kNow + 60);
  EXPECT_EQ(ask().get().value(), "at-2");
  ASSERT_EQ(auth.requests().size(), 1u);
  EXPECT_EQ(auth.requests()[0].body,
            "grant_type=refresh_token&client_id=app_1&refresh_token=rt-1&resource=" +
                http::form_encode(api.origin() + "/v1"));
  auto after = saved();
  EXPECT_EQ(after.access_token, "at-2");
  // The lifetime in the answer is added to the fixed clock: 1800000000 + 3600 = 1800003600.
  EXPECT_EQ(after.expires_at, kNow + 3600);
  EXPECT_EQ(after.refresh_token, "rt-1");  // none in the answer: the stored one stays
  EXPECT_EQ(after.scopes, (std::vector<std::string>{"a", "b"}));
  // The new token must reach the vault as well as the state, or it would be lost at the next
  // start.
  EXPECT_EQ(host->app().state<Vault>().chatgpt()->access_token, "at-2");
}

TEST_F(ChatgptTokens, NotSignedInOrNothingToRefreshWith) {
  EXPECT_EQ(ask().get().error(), kNotSignedIn);
  // Zero seconds left, so the stored access token can't be reused and a refresh token is needed.
  // With that removed below, the answer is a request to sign in again, given without contacting
  // the server.
  sign_in("at-1", kNow);
  {
    std::lock_guard lock(state().mutex);
    state().saved.refresh_token.reset();
  }
  EXPECT_EQ(ask().get().error(), kSignInAgain);
  EXPECT_EQ(auth.requests().size(), 0u);
}

TEST_F(ChatgptTokens, CallersShareOneRefresh) {
  // The delay keeps the refresh open while the six callers arrive. If it answered at once, later
  // callers could simply reuse at-2, and a single hit would say nothing about sharing.
  auth.route("POST", kTokenPath, [](const testing::RecordedRequest&) {
    std::this_thread::sleep_for(300ms);
    return Reply::json(200, R"({"access_token":"at-2","expires_in":3600,"refresh_token":"rt-2"})");
  });
  sign_in(std::nullopt, 0);  // only a refresh token
  std::vector<std::future<tl::expected<std::string, std::string>>> callers;
  for (int i = 0; i < 6; ++i) callers.push_back(ask());
  for (auto& f : callers) EXPECT_EQ(f.get().value(), "at-2");
  EXPECT_EQ(auth.hits("POST", kTokenPath), 1u);
  // A refresh token in the answer replaces the stored one, unlike an answer without one.
  EXPECT_EQ(saved().refresh_token, "rt-2");
}

TEST_F(ChatgptTokens, ADeadRefreshTokenSignsOut) {
  // This code means the refresh token can't be used again, so the tokens, expiry and scopes are
  // cleared. The client id and e-mail stay, and the error is kept in the state as well as returned
  // to the caller.
  auth.route("POST", kTokenPath, Reply::json(401, R"({"error":"refresh_token_reused"})"));
  sign_in("at-1", kNow);
  EXPECT_EQ(ask().get().error(), kDisconnected);
  auto after = saved();
  EXPECT_EQ(after.refresh_token, std::nullopt);
  EXPECT_EQ(after.access_token, std::nullopt);
  EXPECT_EQ(after.expires_at, 0u);
  EXPECT_TRUE(after.scopes.empty());
  EXPECT_EQ(after.client_id, "app_1");
  EXPECT_EQ(after.email, "me@example.test");
  {
    std::lock_guard lock(state().mutex);
    EXPECT_EQ(state().error, kDisconnected);
  }
  EXPECT_EQ(host->app().state<Vault>().chatgpt()->refresh_token, std::nullopt);

  // Other refusals and an unreachable host change nothing.
  auth.route("POST", kTokenPath,
             Reply::json(400, R"({"error":"slow_down","error_description":"Wait"})"));
  // The first refusal cleared the tokens, so they are put back before the next case. slow_down
  // isn't a dead-token code: the caller gets its description and the stored tokens stay.
  sign_in("at-1", kNow);
  EXPECT_EQ(ask().get().error(), "Wait");
  EXPECT_EQ(saved().refresh_token, "rt-1");
  auth.stop();
  EXPECT_TRUE(ask().get().error().starts_with("couldn't reach OpenAI: "));
  EXPECT_EQ(saved().access_token, "at-1");
}

TEST_F(ChatgptTokens, ARefreshEndingAfterTheTokensWereDroppedStoresNothing) {
  // Set by the server's handler to show that the refresh request has arrived. A promise accepts
  // one value, so this handler is good for one request.
  std::promise<void> arrived;
  auth.route("POST", kTokenPath, [&](const testing::RecordedRequest&) {
    arrived.set_value();
    std::this_thread::sleep_for(300ms);
    return Reply::json(200, R"({"access_token":"at-2","expires_in":3600,"refresh_token":"rt-2"})");
  });
  sign_in("at-1", kNow);
  auto caller = ask();
  // Dropping the tokens before the request arrived would test a different path. From here the
  // handler's 300 ms delay leaves time to drop them while the refresh is still waiting for its
  // answer.
  arrived.get_future().wait();
  forget_chatgpt_tokens(state(), host->app());
  // The server did answer with at-2, but the caller gets the signed-out error and neither new
  // token is written to the state or the vault.
  EXPECT_EQ(caller.get().error(), kNotSignedIn);
  auto after = saved();
  EXPECT_EQ(after.refresh_token, std::nullopt);
  EXPECT_EQ(after.access_token, std::nullopt);
  EXPECT_EQ(host->app().state<Vault>().chatgpt()->access_token, std::nullopt);
}

TEST_F(ChatgptTokens, ModelsWithTheAccessToken) {
  // An hour left, so the models request can use at-1 as it is and the token server needs no route.
  sign_in("at-1", kNow + 3600);
  auto models = [&] {
    return boost::asio::co_spawn(Runtime::get().executor(),
                                 fetch_chatgpt_models(host->app(), context),
                                 boost::asio::use_future)
        .get();
  };
  api.route("GET", "/v1/models",
            Reply::json(200, R"({"models":[{"slug":"m1","title":"One"},{"slug":"m1"}]})"));
  // The second entry has no title, so its slug stands in for one. Entries with the same slug are
  // both kept.
  EXPECT_EQ(models().value(), (std::vector<ModelEntry>{{"m1", "One"}, {"m1", "m1"}}));
  EXPECT_EQ(api.requests().at(0).header("Authorization"), "Bearer at-1");
  // A 401 from the models endpoint counts as an empty list, not as an error, while the 502 page
  // below is an error.
  api.route("GET", "/v1/models", Reply::json(401, R"({"error":{"message":"no"}})"));
  EXPECT_TRUE(models().value().empty());
  api.route("GET", "/v1/models", Reply::text(502, "<html>bad gateway</html>", "text/html"));
  EXPECT_TRUE(models().error().starts_with("unexpected answer from OpenAI: "));
  api.stop();
  EXPECT_TRUE(models().error().starts_with("couldn't reach OpenAI: "));

  // The api server is still stopped here, so kNotSignedIn shows that the missing token is noticed
  // before a connection is tried.
  chatgpt_disconnect(host->app());
  EXPECT_EQ(models().error(), kNotSignedIn);
}

// Disconnecting removes more than a dead refresh token does: the e-mail goes too, and an older
// error is cleared. The client id and host id remain, so the registration can be used again.
TEST_F(ChatgptTokens, DisconnectKeepsOnlyTheRegistration) {
  sign_in("at-1", kNow + 3600);
  {
    std::lock_guard lock(state().mutex);
    state().error = "old";
  }
  chatgpt_disconnect(host->app());
  auto stored = host->app().state<Vault>().chatgpt().value();
  EXPECT_EQ(stored.client_id, "app_1");
  EXPECT_FALSE(stored.host_id.empty());
  EXPECT_EQ(stored.email, std::nullopt);
  EXPECT_EQ(stored.refresh_token, std::nullopt);
  EXPECT_EQ(stored.access_token, std::nullopt);
  EXPECT_EQ(stored.expires_at, 0u);
  EXPECT_TRUE(stored.scopes.empty());
  std::lock_guard lock(state().mutex);
  EXPECT_EQ(state().error, std::nullopt);
}

TEST(ChatgptScopes, SplitAtUnicodeWhiteSpace) {
  EXPECT_EQ(split_scopes(" openid\u00A0email\t\u2003x  "),
            (std::vector<std::string>{"openid", "email", "x"}));
  EXPECT_TRUE(split_scopes("").empty());
  EXPECT_TRUE(is_dead_refresh_code("refresh_token_invalidated"));
  EXPECT_FALSE(is_dead_refresh_code("Invalid_grant"));
}

}  // namespace
}  // namespace tovalo::accounts::chatgpt
