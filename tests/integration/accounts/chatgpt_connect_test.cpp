// The ChatGPT sign-in inside a running application on the headless backend: a browser that
// plays OpenAI's redirect, a local sign-in host (token endpoint, discovery document, key set)
// and ID tokens signed at test time.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <cstring>
#include <fstream>
#include <future>
#include <thread>

#include "accounts/chatgpt/account_tokens.hpp"
#include "accounts/chatgpt/connect.hpp"
#include "accounts/commands.hpp"
#include "accounts/oauth.hpp"
#include "accounts/sign_in_listener.hpp"
#include "accounts/start.hpp"
#include "accounts/states.hpp"
#include "accounts_app.hpp"
#include "app/runtime.hpp"
#include "commands/dispatcher.hpp"
#include "fake_data_protection.hpp"
#include "fake_http_server.hpp"
#include "fake_sign_in_browser.hpp"
#include "headless_app.hpp"
#include "jwt_issuer.hpp"
#include "net/form.hpp"
#include "stderr_capture.hpp"
#include "temp_dir.hpp"

namespace tovalo::accounts::chatgpt {
namespace {

using namespace std::chrono_literals;
using testing::Consent;
using testing::FakeHttpServer;
using testing::FakeSignInBrowser;
using testing::HeadlessApp;
using testing::RecordedRequest;
using testing::Reply;

// The app reads this as its clock in the cases below, so expiries come out exact: an answer with
// expires_in 3600 must be stored as 1'800'003'600.
constexpr uint64_t kNow = 1'800'000'000;
constexpr char kTokenPath[] = "/api/accounts/oauth/token";
constexpr char kHostId[] = "urn:uuid:0b9a3c1e-2d4f-4a6b-8c7d-9e0f1a2b3c4d";

// A listening socket on a free loopback port, held until the end of the test.
class HeldPort {
 public:
  // The address leaves sin_port at zero, so bind takes a free port of the system's choosing and
  // getsockname reads it back. If a step fails, port_ stays 0, which a caller can check for.
  HeldPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) == 0 && ::listen(fd_, 1) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
      port_ = ntohs(addr.sin_port);
  }
  ~HeldPort() { close(); }
  uint16_t port() const { return port_; }
  // Frees the port, so the next bind of it finds it open.
  void close() {
    // Resetting fd_ lets close() run twice: after an explicit call the destructor finds -1 and
    // doesn't close a descriptor number that may by then belong to something else.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// Stands for a machine where no browser can be started. It fails with the platform's own message,
// which the cases expect to see as "couldn't open the browser".
class FailingBrowser final : public platform::Browser {
 public:
  tl::expected<void, std::string> open_in_browser(const std::string&) override {
    return tl::unexpected(std::string(platform::kBrowserFailure));
  }
};

// The callback OpenAI sends when all goes well, with `extra` appended.
FakeSignInBrowser::Script answer_with(std::string extra) {
  // The state is copied from the consent request, because a callback with another state isn't
  // taken as the answer to this sign-in. `extra` is added as it stands, so it must bring its own
  // leading "&". The code holds an encoded slash, so the exchange's body shows whether it is
  // encoded exactly once on the way through.
  return [extra](const Consent& c) -> std::optional<std::string> {
    return "state=" + c.value("state") + "&code=c0de%2F1" + extra;
  };
}

// A case sets the browser's script and, if needed, the token reply, then calls start() and
// connect(). The browser's callback brings the code to the app's listener, the app posts it to the
// token route here, and the ID token in the answer is checked against the key set this host
// serves. host is null until start(), so connect(), status() and changes() must come after it.
class ChatgptConnect : public ::testing::Test {
 public:  // the cases' tables mint their answers through the fixture
  void SetUp() override {
    // The key set's address comes from this document, so the app finds the issuer's public key k1
    // on the same local host.
    auth.route("GET", "/.well-known/openid-configuration",
               Reply::json(200, Json{{"jwks_uri", auth.origin() + "/keys.json"}}.dump()));
    auth.route("GET", "/keys.json", Reply::json(200, Json{{"keys", {issuer.jwk("k1")}}}.dump()));
    auth.route("POST", kTokenPath, [this](const RecordedRequest& r) {
      // The function is copied under the lock and run outside it. Some replies block until the
      // case releases them, and a second request has to be answered meanwhile: the refresh case
      // completes a whole sign-in while its refresh request hangs here.
      std::function<Reply(const RecordedRequest&)> reply;
      {
        std::lock_guard lock(mutex);
        reply = token_reply;
      }
      return reply ? reply(r) : Reply::json(200, tokens().dump());
    });
    context->openai.auth_origin = auth.origin();
    context->openai.api_origin = "http://127.0.0.1:9";
    context->openai.chatgpt_web_origin = "https://chatgpt.example";
    context->now_unix = [] { return kNow; };
    context->browser = browser;
    // Bounds how long connect() waits for the callback. Cases that need another limit set it
    // before they connect.
    context->sign_in_wait = 3s;
    // A port of the test's own in place of the fixed one, so copies of this test and other
    // programs on the machine never meet; it is free again once picked.
    HeldPort picked;
    context->chatgpt_sign_in_port = picked.port();
  }

  // Starts the app with accounts.bin holding `chatgpt`, or none.
  void start(std::optional<Json> chatgpt = std::nullopt) {
    auto file = tmp.path() / "accounts.bin";
    if (chatgpt) {
      std::filesystem::create_directories(tmp.path());
      // The file is encrypted with the protector the app gets too, so the app can read it. The
      // stream is a temporary that closes at the end of this statement, so the bytes are written
      // before the app starts.
      std::ofstream(file, std::ios::binary)
          << *protector->protect(Json{{"chatgpt", *chatgpt}}.dump());
    }
    ASSERT_TRUE(
        testing::start_accounts_app(host, "test.tovalo.chatgpt-connect", context, file, protector));
  }

  // An account from an earlier sign-in.
  static Json signed_in_before() {
    // By the test clock the access token still has an hour to run, so it isn't due for a refresh.
    // The refresh case moves expires_at to kNow to make it due.
    return {{"client_id", "app_1"},
            {"host_id", kHostId},
            {"email", "old@example.test"},
            {"refresh_token", "rt-old"},
            {"access_token", "at-old"},
            {"expires_at", kNow + 3600},
            {"scopes", {"openid", "chatgpt.tokens.use.direct"}}};
  }

  // Takes the nonce from the latest consent request, so the browser must have been opened at least
  // once. For that reason ID tokens are minted inside the token reply and not ahead of the
  // sign-in.
  std::string nonce() const { return browser->opened().back().value("nonce"); }

  // Mints a valid token for the current sign-in, changed by `claims`: a value replaces the default
  // and a null removes the claim. So {"aud": "app_2"} gives a token for another audience, and
  // {"email": null} one with no email at all.
  std::string id_token(Json claims) const {
    Json all = {{"iss", auth.origin()},
                {"aud", audience},
                {"exp", kNow + 3600},
                {"nonce", nonce()},
                {"email", "me@example.test"}};
    for (auto& [k, v] : claims.items()) all[k] = v;
    // erase returns the element after the removed one, so the loop advances by it and doesn't step
    // from an invalid iterator.
    for (auto it = all.begin(); it != all.end();)
      it = it.value().is_null() ? all.erase(it) : std::next(it);
    return issuer.mint({{"alg", "RS256"}, {"kid", "k1"}}, all);
  }

  // The scope string has a double space, a tab and a trailing space. The first sign-in expects
  // exactly three scopes from it, so the split must cope with mixed whitespace and leave no empty
  // entries.
  Json tokens(Json claims = Json::object()) const {
    return {{"access_token", "at-new"},
            {"expires_in", 3600},
            {"refresh_token", "rt-new"},
            {"id_token", id_token(std::move(claims))},
            {"scope", "openid  email\tchatgpt.tokens.use.direct "}};
  }

  // An empty function brings back the default answer, tokens(). The lock is needed because the
  // sign-in host's handlers read token_reply on their own threads.
  void set_token_reply(std::function<Reply(const RecordedRequest&)> reply) {
    std::lock_guard lock(mutex);
    token_reply = std::move(reply);
  }

  // Blocks until the sign-in has succeeded, failed, timed out or been cancelled. A case that has
  // to act while it waits runs this on another thread.
  framework::Result<Json> connect(Json args = Json::object()) {
    return host->call("settings", "chatgpt_connect", std::move(args));
  }

  Json status() { return host->call("settings", "accounts_status").value()["chatgpt"]; }
  // Reads the account back from the encrypted file, so it shows what was saved and not what the
  // running app holds in memory. The two can differ when a case edits the app's state directly.
  Json stored() {
    return Json::parse(testing::read_vault(tmp.path() / "accounts.bin", *protector))["chatgpt"];
  }
  // The body of the last request to the token endpoint.
  std::string exchange() const {
    // Later matches overwrite earlier ones, which leaves the last. With no request to the token
    // endpoint the result is empty.
    std::string body;
    for (const auto& r : auth.requests())
      if (r.path() == kTokenPath) body = r.body;
    return body;
  }
  std::vector<Json> changes() { return host->delivered("settings", "accounts:changed"); }

  // What the sign-in host's handlers use is declared before it, so it outlives their threads.
  testing::TempDir tmp;
  testing::JwtIssuer issuer;
  std::string audience = "app_1";  // the client id the ID tokens are for
  std::mutex mutex;
  std::function<Reply(const RecordedRequest&)> token_reply;  // none: tokens()
  std::shared_ptr<FakeSignInBrowser> browser = std::make_shared<FakeSignInBrowser>();
  FakeHttpServer auth;
  std::shared_ptr<platform::FakeDataProtection> protector =
      std::make_shared<platform::FakeDataProtection>();
  std::shared_ptr<AccountsContext> context = std::make_shared<AccountsContext>();
  // Declared last and so destroyed first: the app goes away while the sign-in host, the context
  // and the temporary directory it uses still exist.
  std::unique_ptr<HeadlessApp> host;
};

TEST_F(ChatgptConnect, FirstSignInRegistersTheClientAndConnects) {
  // The callback registers app_new, so the ID token must be made out to that id as well, or the
  // audience check would refuse it.
  audience = "app_new";
  browser->set_script(answer_with("&client_id=app_new"));
  start();
  // The host id is already in the file before any sign-in. The consent request and the account
  // saved afterwards must both carry this same value.
  const std::string host_id = stored()["host_id"];
  ::testing::internal::CaptureStderr();

  auto reply = connect();
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, nullptr);

  auto consent = browser->opened().at(0);
  EXPECT_EQ(consent.url.substr(0, consent.url.find('?')),
            auth.origin() + "/api/accounts/authorize");
  std::vector<std::string> names;
  for (const auto& [n, v] : consent.pairs) names.push_back(n);
  // Comparing the whole list pins the order as well as the names, and an added parameter fails
  // too. The later sign-ins rely on this order when they skip the first nine.
  EXPECT_EQ(names,
            (std::vector<std::string>{"client_id", "response_type", "redirect_uri", "scope",
                                      "resource", "state", "nonce", "code_challenge_method",
                                      "code_challenge", "ext_agent_host_id", "agent_name_hint"}));
  EXPECT_EQ(consent.value("client_id"), "dynamic_agent_client");
  EXPECT_EQ(consent.value("ext_agent_host_id"), host_id);
  EXPECT_EQ(consent.value("agent_name_hint"), "Tovalo");
  const std::string redirect = consent.value("redirect_uri");
  EXPECT_EQ(redirect,
            "http://127.0.0.1:" + std::to_string(context->chatgpt_sign_in_port) + "/auth/callback");
  EXPECT_EQ(consent.value("state").size(), 32u);
  EXPECT_EQ(consent.value("nonce").size(), 32u);
  EXPECT_NE(consent.value("state"), consent.value("nonce"));
  ASSERT_EQ(browser->pages().size(), 1u);
  EXPECT_NE(browser->pages()[0].find(">ChatGPT is connected</h1>"), std::string::npos);

  // The exchange names the registered client, and the verifier behind the challenge.
  ASSERT_EQ(auth.hits("POST", kTokenPath), 1u);
  std::string body = exchange();
  const std::string head = "grant_type=authorization_code&client_id=app_new&code=c0de%2F1";
  ASSERT_EQ(body.substr(0, head.size()), head);
  // 15 is the length of "&code_verifier=", so this is where the value starts; it runs up to the
  // next "&".
  auto verifier_at = body.find("&code_verifier=") + 15;
  auto verifier = body.substr(verifier_at, body.find('&', verifier_at) - verifier_at);
  EXPECT_EQ(verifier.size(), 64u);
  EXPECT_EQ(pkce_challenge(verifier), consent.value("code_challenge"));
  EXPECT_TRUE(body.ends_with("&redirect_uri=" + http::form_encode(redirect) +
                             "&resource=" + http::form_encode("http://127.0.0.1:9/v1")));

  // The full dump also shows that signIn is gone once the sign-in is over. planUsage is true here,
  // with chatgpt.tokens.use.direct among the scopes, and false in the next case, whose answer
  // lists none.
  EXPECT_EQ(status().dump(),
            R"({"connected":true,"email":"me@example.test","busy":false,"error":null,)"
            R"("planUsage":true})");
  EXPECT_EQ(stored(), (Json{{"client_id", "app_new"},
                            {"host_id", host_id},
                            {"email", "me@example.test"},
                            {"refresh_token", "rt-new"},
                            {"access_token", "at-new"},
                            {"expires_at", kNow + 3600},
                            {"scopes", {"openid", "email", "chatgpt.tokens.use.direct"}}}));

  // One event as it starts (busy), one with the address the browser was given, one as it
  // ends, on both pages.
  auto seen = changes();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0]["chatgpt"]["busy"], true);
  EXPECT_EQ(seen[0]["chatgpt"]["connected"], false);
  EXPECT_FALSE(seen[0]["chatgpt"].contains("signIn"));
  const std::string start_url = seen[1]["chatgpt"]["signIn"]["url"];
  // Searching from position 0 for a match at 0 is a prefix test. The redirect address cut before
  // /auth/callback leaves the listener's origin, so the start address must be on the same port as
  // the callback.
  EXPECT_EQ(start_url.rfind(redirect.substr(0, redirect.find("/auth/callback")) + "/sign-in/", 0),
            0u)
      << start_url;
  EXPECT_EQ(seen[1]["chatgpt"]["signIn"]["browserError"], nullptr);
  EXPECT_EQ(seen[2]["chatgpt"], status());
  EXPECT_EQ(host->delivered("nubo", "accounts:changed").size(), 3u);

  std::string err = ::testing::internal::GetCapturedStderr();
  // None of the sign-in's secrets may reach the log. Looking for "c0de" alone finds the code
  // whether its slash is encoded or not.
  for (const std::string& secret :
       {std::string("c0de"), std::string("at-new"), std::string("rt-new"), verifier})
    EXPECT_EQ(err.find(secret), std::string::npos) << secret;
}

TEST_F(ChatgptConnect, LaterSignInsAskForConsentOnlyWhenTold) {
  // No client id in the callback, and an answer without refresh token, scope or e-mail: the
  // registration, the refresh token and the e-mail of the earlier sign-in stay.
  browser->set_script(answer_with(""));
  set_token_reply([this](const RecordedRequest&) {
    return Reply::json(200, Json{{"access_token", "at-new"},
                                 {"expires_in", 60},
                                 {"id_token", id_token({{"email", nullptr}})}}
                                .dump());
  });
  start(signed_in_before());
  // Missing, false and null must behave alike; only an explicit true adds prompt=consent.
  const struct {
    const char* name;
    Json args;
    bool prompt;
  } cases[] = {
      {"missing", Json::object(), false},
      {"false", {{"reconsent", false}}, false},
      {"null", {{"reconsent", nullptr}}, false},
      {"true", {{"reconsent", true}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = connect(c.args);
    ASSERT_TRUE(reply) << reply.error();
    auto consent = browser->opened().back();
    EXPECT_EQ(consent.value("client_id"), "app_1");
    std::string tail;
    // The first nine parameters, client_id to code_challenge, are the same as in a first sign-in,
    // so index 9 is ext_agent_host_id. What follows differs: login_hint takes the place of
    // agent_name_hint.
    for (size_t i = 9; i < consent.pairs.size(); ++i) tail += consent.pairs[i].first + ",";
    EXPECT_EQ(tail,
              c.prompt ? "ext_agent_host_id,login_hint,prompt," : "ext_agent_host_id,login_hint,");
    EXPECT_EQ(consent.value("login_hint"), "old@example.test");
    EXPECT_EQ(consent.value("prompt"), c.prompt ? "consent" : "");
  }
  Json after = stored();
  EXPECT_EQ(after["client_id"], "app_1");
  EXPECT_EQ(after["email"], "old@example.test");
  EXPECT_EQ(after["refresh_token"], "rt-old");
  EXPECT_EQ(after["access_token"], "at-new");
  EXPECT_EQ(after["expires_at"], kNow + 60);
  // Unlike the refresh token and the e-mail, the scopes aren't carried over. An answer without
  // scope empties the list, and planUsage goes off with it.
  EXPECT_EQ(after["scopes"], Json::array());
  EXPECT_EQ(status()["planUsage"], false);

  // Any other type is the argument error, and no sign-in starts.
  size_t opened = browser->opened().size();
  size_t events = changes().size();
  auto refused = connect({{"reconsent", "yes"}});
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("reconsent"), std::string::npos) << refused.error();
  EXPECT_EQ(browser->opened().size(), opened);
  EXPECT_EQ(changes().size(), events);
}

TEST_F(ChatgptConnect, WithThePreferredPortTakenTheCallbackComesOnAnother) {
  // Checks the port an untouched context prefers, since SetUp replaces it in the fixture's own
  // context.
  EXPECT_EQ(AccountsContext{}.chatgpt_sign_in_port, 1455);
  HeldPort held;
  // Without a port that is really held, the rest of the case would prove nothing.
  ASSERT_NE(held.port(), 0);
  context->chatgpt_sign_in_port = held.port();
  browser->set_script(answer_with(""));
  start(signed_in_before());

  auto reply = connect();
  ASSERT_TRUE(reply) << reply.error();
  const std::string redirect = browser->opened().at(0).value("redirect_uri");
  EXPECT_EQ(redirect.rfind("http://127.0.0.1:", 0), 0u);
  EXPECT_TRUE(redirect.ends_with("/auth/callback"));
  // The colon and slash around the number keep a held port such as 4321 from matching inside
  // 43210.
  EXPECT_EQ(redirect.find(":" + std::to_string(held.port()) + "/"), std::string::npos) << redirect;
  EXPECT_EQ(stored()["access_token"], "at-new");
  // The exchange names the port the callback came to.
  EXPECT_NE(exchange().find(http::form_encode(redirect)), std::string::npos);
}

TEST_F(ChatgptConnect, CallbacksThatFailLeaveTheAccountAsItWas) {
  const struct {
    const char* name;
    FakeSignInBrowser::Script callback;
    std::string text;
  } cases[] = {
      // Not this sign-in's answer: the wait goes on.
      {"wrong state with access denied",
       [](const Consent&) { return std::optional<std::string>("state=x&error=access_denied"); },
       "Sign-in timed out. Try again."},
      {"no state", [](const Consent&) { return std::optional<std::string>("code=c"); },
       "Sign-in timed out. Try again."},
      {"access denied", answer_with("&error=access_denied"), "ChatGPT access wasn't allowed."},
      {"another error", answer_with("&error=server+error%21"), "OpenAI said: server error!"},
      {"no code",
       [](const Consent& c) { return std::optional<std::string>("state=" + c.value("state")); },
       "OpenAI didn't send a sign-in code."},
      {"another registration", answer_with("&client_id=app_2"),
       "OpenAI answered for a different registration. Try again."},
      {"no callback", [](const Consent&) { return std::optional<std::string>(); },
       "Sign-in timed out. Try again."},
  };
  // The cases with a callback end at it, the others at this bound: long enough for the fake
  // browser's round trips on a loaded machine under ThreadSanitizer.
  context->sign_in_wait = 3s;
  start(signed_in_before());
  // Each failure must leave the file equal to this snapshot, and the account connected, while the
  // status carries the error text.
  const Json before = stored();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    browser->set_script(c.callback);
    auto reply = connect();
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), c.text);
    Json s = status();
    EXPECT_EQ(s["busy"], false);
    EXPECT_EQ(s["error"], c.text);
    EXPECT_EQ(s["connected"], true);
    EXPECT_EQ(stored(), before);
  }
  // Every callback in the table has to be turned down before a code is exchanged.
  EXPECT_EQ(auth.hits("POST", kTokenPath), 0u);

  // A first sign-in whose callback names no registration.
  {
    auto& state = host->app().state<ChatGpt>();
    std::lock_guard lock(state.mutex);
    // Removes the registration from memory only, so the app acts as at a first sign-in while the
    // file still holds app_1. That is why stored() must still equal the snapshot below. The
    // state's lock is held because the app's own threads use it too.
    state.saved.client_id.reset();
  }
  browser->set_script(answer_with(""));
  EXPECT_EQ(connect().error(), "OpenAI didn't register Tovalo. Try again.");
  EXPECT_EQ(auth.hits("POST", kTokenPath), 0u);
  EXPECT_EQ(stored(), before);

  // A good sign-in afterwards clears the error.
  {
    auto& state = host->app().state<ChatGpt>();
    std::lock_guard lock(state.mutex);
    // The callback still names no client, so without a saved id the next sign-in would fail as the
    // last one did. It has to be app_1, the audience the ID tokens are minted for.
    state.saved.client_id = "app_1";
  }
  ASSERT_TRUE(connect());
  EXPECT_EQ(status()["error"], nullptr);
}

TEST_F(ChatgptConnect, RefusedExchangesAndIdTokensStoreNothing) {
  const struct {
    const char* name;
    // Takes the fixture when the request arrives, because tokens() needs the nonce of the sign-in
    // in progress and none exists while this table is built.
    std::function<Reply(ChatgptConnect&)> reply;
    std::string text;
  } cases[] = {
      {"code used",
       [](ChatgptConnect&) {
         return Reply::json(400, R"({"error":"invalid_grant","error_description":"used"})");
       },
       "The sign-in code expired. Try again."},
      {"other refusal",
       [](ChatgptConnect&) {
         return Reply::json(400, R"({"error":"invalid_request","error_description":"Bad one"})");
       },
       "Bad one"},
      {"error page",
       [](ChatgptConnect&) { return Reply::text(502, "<html>bad</html>", "text/html"); },
       "OpenAI refused the request"},
      {"no ID token",
       [](ChatgptConnect&) {
         return Reply::json(200, R"({"access_token":"at-new","expires_in":3600})");
       },
       "OpenAI didn't send an ID token."},
      {"another nonce",
       [](ChatgptConnect& t) {
         // The token is signed properly and differs only in its nonce, so nothing but the
         // comparison with this sign-in's own nonce can refuse it.
         return Reply::json(200, t.tokens({{"nonce", "replayed"}}).dump());
       },
       "couldn't verify the sign-in: nonce mismatch"},
      {"another audience",
       [](ChatgptConnect& t) {
         return Reply::json(200, t.tokens({{"aud", "app_2"}}).dump());
       },
       "couldn't verify the sign-in: the token is for another audience"},
      {"HS256",
       [](ChatgptConnect& t) {
         Json answer = t.tokens();
         // Issuer, audience, expiry and nonce are all right here, which leaves the algorithm in
         // the header as the reason for the refusal.
         answer["id_token"] =
             t.issuer.mint({{"alg", "HS256"}, {"kid", "k1"}}, {{"iss", t.auth.origin()},
                                                               {"aud", "app_1"},
                                                               {"exp", kNow + 60},
                                                               {"nonce", t.nonce()}});
         return Reply::json(200, answer.dump());
       },
       "couldn't verify the sign-in: the token is not signed with RS256"},
  };
  browser->set_script(answer_with(""));
  start(signed_in_before());
  const Json before = stored();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Holding `c` by reference works because connect() waits for the exchange, and the next round
    // installs a new function before it connects.
    set_token_reply([this, &c](const RecordedRequest&) { return c.reply(*this); });
    auto reply = connect();
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), c.text);
    Json s = status();
    EXPECT_EQ(s["error"], c.text);
    EXPECT_EQ(s["busy"], false);
    EXPECT_EQ(s["connected"], true);
    EXPECT_EQ(stored(), before);
  }
}

TEST_F(ChatgptConnect, ASecondConnectWhileWaitingIsRefusedWithoutAnEvent) {
  // The first sign-in gets no callback and ends at this bound. It must still be waiting when the
  // second connect is refused, yet not hold up the test for long.
  context->sign_in_wait = 1500ms;
  start();
  std::thread first([&] { (void)connect(); });
  // An opened browser shows that the first sign-in is under way, so the second call really meets a
  // busy one.
  ASSERT_TRUE(testing::eventually([&] { return !browser->opened().empty(); }))
      << "no browser opened";
  size_t before = changes().size();
  auto second = connect();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), kChatgptBusy);
  EXPECT_EQ(changes().size(), before);
  EXPECT_EQ(browser->opened().size(), 1u);
  first.join();
  EXPECT_EQ(status()["error"], "Sign-in timed out. Try again.");
  EXPECT_EQ(status()["busy"], false);
}

// The port of a loopback address "http://127.0.0.1:<port>/…".
uint16_t port_of(const std::string& url) {
  return static_cast<uint16_t>(std::stoi(url.substr(std::strlen("http://127.0.0.1:"))));
}

// Tells whether a listener has gone: nothing accepts on the port any more, so a plain connect
// fails.
bool refuses_connections(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  bool refused = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0;
  ::close(fd);
  return refused;
}

TEST_F(ChatgptConnect, WithNoBrowserTheSignInWaitsWithItsAddressShown) {
  // The app gets the failing browser, while the fixture's own stays aside to play the user who
  // opens the address by hand further down.
  context->browser = std::make_shared<FailingBrowser>();
  browser->set_script(answer_with(""));
  start(signed_in_before());
  testing::StderrCapture err;
  auto reply = std::async(std::launch::async, [&] { return connect(); });
  Json wait;
  ASSERT_TRUE(testing::eventually([&] {
    // Without a signIn entry this is a null value and the polling goes on. An entry can also be
    // there with a null browserError, as in the first sign-in's second event, so both are waited
    // for.
    wait = status().value("signIn", Json());
    return wait.is_object() && !wait["browserError"].is_null();
  })) << status().dump();
  EXPECT_EQ(wait["browserError"], "couldn't open the browser");
  const std::string url = wait["url"];
  // The one-time start address, never the consent page's.
  EXPECT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
  // "/sign-in/" is 9 characters long, and exactly 32 more must follow it to the end of the
  // address.
  EXPECT_EQ(url.rfind("/sign-in/") + 9 + 32, url.size()) << url;
  EXPECT_EQ(status()["busy"], true);
  EXPECT_EQ(status()["error"], nullptr);
  // The event follows the state from the sign-in's own thread.
  EXPECT_TRUE(testing::eventually([&] { return changes().back()["chatgpt"]["signIn"] == wait; }))
      << changes().back().dump();
  // What the user does with it: opens it in a browser by hand.
  ASSERT_TRUE(browser->open_in_browser(url));
  auto done = reply.get();
  ASSERT_TRUE(done) << done.error();
  Json s = status();
  EXPECT_EQ(s["busy"], false);
  EXPECT_FALSE(s.contains("signIn"));
  EXPECT_EQ(s["error"], nullptr);
  EXPECT_EQ(stored()["access_token"], "at-new");
  EXPECT_TRUE(
      err.wait_for("tovalo: can't open the browser for the sign-in: couldn't open the browser\n"))
      << err.text();
}

TEST_F(ChatgptConnect, ACancelEndsTheSignInAtOnceAndStoresNothing) {
  // With a full minute to wait, a reply soon after the cancel can't come from the timeout.
  context->sign_in_wait = 60s;
  start(signed_in_before());
  const Json before = stored();
  const auto cancel = [&] {
    // The cancel comes from the other page than the one that started the sign-in, so either page
    // can end it.
    auto r = host->call("nubo", "chatgpt_cancel_sign_in");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, nullptr);
  };
  // With no sign-in there is nothing to end.
  size_t seen = changes().size();
  cancel();
  EXPECT_EQ(changes().size(), seen);

  // Waiting for a browser that never comes back.
  browser->set_script([](const Consent&) { return std::optional<std::string>(); });
  auto reply = std::async(std::launch::async, [&] { return connect(); });
  ASSERT_TRUE(testing::eventually([&] { return !browser->opened().empty(); }));
  // The address is read while the sign-in waits, because signIn leaves the status when it ends.
  // Its port is needed afterwards to check that the listener was closed.
  const std::string url = status()["signIn"]["url"];
  auto asked = std::chrono::steady_clock::now();
  cancel();
  ASSERT_EQ(reply.wait_for(testing::kStateWait), std::future_status::ready);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, kSignInConnectionDeadline);
  EXPECT_EQ(reply.get().error(), kSignInCancelled);
  Json s = status();
  EXPECT_EQ(s["busy"], false);
  // The caller of connect() is told of the cancel, but the status shows no error, unlike after a
  // timeout.
  EXPECT_EQ(s["error"], nullptr);
  EXPECT_FALSE(s.contains("signIn"));
  EXPECT_EQ(s["connected"], true);
  EXPECT_TRUE(refuses_connections(port_of(url)));
  EXPECT_TRUE(testing::eventually([&] { return changes().back()["chatgpt"] == s; }))
      << changes().back().dump();

  // Cancelled while the code is exchanged: the answer that comes afterwards is not kept.
  browser->set_script(answer_with(""));
  // A std::function needs a copyable callable and a promise can't be copied, so it is shared.
  // `release` is passed on as a shared future for the same reason.
  auto arrived = std::make_shared<std::promise<void>>();
  std::promise<void> release;
  set_token_reply([this, arrived, released = release.get_future().share()](const RecordedRequest&) {
    arrived->set_value();
    // The limit keeps the handler's thread from hanging for good if the case stops before it
    // releases the reply.
    released.wait_for(5s);
    return Reply::json(200, tokens().dump());
  });
  reply = std::async(std::launch::async, [&] { return connect(); });
  // Once the request has arrived, the callback stage is over and the cancel falls in the middle of
  // the exchange.
  ASSERT_EQ(arrived->get_future().wait_for(testing::kStateWait), std::future_status::ready);
  cancel();
  release.set_value();
  EXPECT_EQ(reply.get().error(), kSignInCancelled);
  EXPECT_EQ(stored(), before);
  EXPECT_EQ(status()["error"], nullptr);
  EXPECT_EQ(status()["busy"], false);

  // And the next sign-in starts afresh.
  set_token_reply({});
  auto next = connect();
  ASSERT_TRUE(next) << next.error();
  EXPECT_EQ(stored()["access_token"], "at-new");
}

TEST_F(ChatgptConnect, ARefreshFromBeforeTheSignInNeverUndoesIt) {
  // The refresh reaches OpenAI before the sign-in and is answered after it.
  const struct {
    const char* name;
    Reply late;
  } cases[] = {
      {"answered",
       Reply::json(200, R"({"access_token":"at-stale","expires_in":3600,"refresh_token":"rt-x"})")},
      {"refused as reused", Reply::json(400, R"({"error":"refresh_token_reused"})")},
  };
  browser->set_script(answer_with(""));
  Json due = signed_in_before();
  // A token that expires at this very second already counts as expired, so asking for it starts a
  // refresh.
  due["expires_at"] = kNow;
  start(due);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      auto& state = host->app().state<ChatGpt>();
      std::lock_guard lock(state.mutex);
      // The sign-in of the previous round left a fresh token in memory. Putting back an expired
      // one makes the second round send a refresh too.
      state.saved.access_token = "at-old";
      state.saved.expires_at = kNow;
    }
    auto arrived = std::make_shared<std::promise<void>>();
    std::promise<void> release;
    set_token_reply([this, arrived, released = release.get_future().share(),
                     late = c.late](const RecordedRequest& r) {
      // One handler serves both grants: the code exchange is answered at once, while the refresh
      // is held until the case lets it go.
      if (r.body.rfind("grant_type=refresh_token", 0) != 0)
        return Reply::json(200, tokens().dump());
      arrived->set_value();
      released.wait_for(5s);
      return late;
    });
    auto refresh =
        boost::asio::co_spawn(Runtime::get().executor(), chatgpt_access_token(host->app(), context),
                              boost::asio::use_future);
    // The refresh must have reached the host before the sign-in starts, or the order under test
    // wouldn't be certain.
    ASSERT_EQ(arrived->get_future().wait_for(testing::kStateWait), std::future_status::ready);

    auto reply = connect();
    ASSERT_TRUE(reply) << reply.error();
    // By now the sign-in has been stored, so the held answer comes too late. Its caller gets an
    // error even when the answer is a 200 with tokens, and neither at-stale nor rt-x may be kept.
    release.set_value();
    auto late = refresh.get();
    EXPECT_FALSE(late);

    EXPECT_EQ(stored()["access_token"], "at-new");
    EXPECT_EQ(stored()["refresh_token"], "rt-new");
    Json s = status();
    EXPECT_EQ(s["connected"], true);
    EXPECT_EQ(s["error"], nullptr);
    // The next caller gets the new token without a request of its own.
    size_t requests = auth.hits("POST", kTokenPath);
    auto next =
        boost::asio::co_spawn(Runtime::get().executor(), chatgpt_access_token(host->app(), context),
                              boost::asio::use_future)
            .get();
    // On failure value_or yields the error text, so a mismatch prints the reason.
    EXPECT_EQ(next.value_or(next.error()), "at-new");
    EXPECT_EQ(auth.hits("POST", kTokenPath), requests);
    set_token_reply({});
  }
}

// Opening the usage page takes no sign-in: the app is started here without an account.
TEST_F(ChatgptConnect, OpenUsageShowsThePlansUsagePage) {
  start();
  auto reply = host->call("settings", "chatgpt_open_usage");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, nullptr);
  EXPECT_EQ(browser->opened().at(0).url, "https://chatgpt.example/#settings/Usage");
  // Swapping the browser in the shared context reaches the running app, so the command has to look
  // it up on each call.
  context->browser = std::make_shared<FailingBrowser>();
  EXPECT_EQ(host->call("settings", "chatgpt_open_usage").error(), "couldn't open the browser");
}

}  // namespace
}  // namespace tovalo::accounts::chatgpt
