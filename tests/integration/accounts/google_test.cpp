// Google sign-in and disconnect inside a running application on the headless backend, against
// a local token endpoint and a browser that plays the provider's redirect.

#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "accounts/commands.hpp"
#include "accounts/google/sign_in.hpp"
#include "accounts/sign_in_progress.hpp"
#include "accounts/start.hpp"
#include "accounts/states.hpp"
#include "accounts/vault.hpp"
#include "accounts_app.hpp"
#include "base/provider_text.hpp"
#include "commands/dispatcher.hpp"
#include "eventually.hpp"
#include "fake_data_protection.hpp"
#include "fake_http_server.hpp"
#include "fake_sign_in_browser.hpp"
#include "headless_app.hpp"
#include "net/form.hpp"
#include "net/random.hpp"
#include "other_user.hpp"
#include "temp_dir.hpp"

namespace tovalo::accounts {
namespace {

using namespace std::chrono_literals;
using testing::Consent;
using testing::FakeHttpServer;
using testing::FakeSignInBrowser;
using testing::HeadlessApp;
using testing::Reply;

// Compared with dumped text, so key order counts and an extra key such as kept or signIn makes the
// comparison fail.
const char kNoAccounts[] =
    R"({"google":{"connected":false,"email":null,"busy":false,"error":null,"planUsage":false},)"
    R"("chatgpt":{"connected":false,"email":null,"busy":false,"error":null,"planUsage":false}})";

// Builds three dot-separated parts in the shape of a JWT. Only the middle one varies: it is the
// claims, base64url-encoded.
std::string id_token_with(const std::string& claims) {
  return "eyJhbGciOiJSUzI1NiJ9." + http::base64url_encode(claims) + ".c2ln";
}

// Drives the settings page's commands against a local Google server and a scripted browser.
// Nothing starts in the constructor: each test first adjusts the context, the vault file or the
// protector and then calls start(), so the application sees those values from its beginning.
class GoogleInApp : public ::testing::Test {
 protected:
  testing::TempDir tmp;
  FakeHttpServer google;
  std::shared_ptr<FakeSignInBrowser> browser = std::make_shared<FakeSignInBrowser>();
  std::shared_ptr<platform::FakeDataProtection> protector =
      std::make_shared<platform::FakeDataProtection>();
  // make_context() reads google and browser, so this member has to be declared after them. Members
  // are initialised in declaration order, and an earlier place would use them before they exist.
  std::shared_ptr<AccountsContext> context = make_context();
  // Last, so the application is destroyed before the server, browser and protector it works with.
  std::unique_ptr<HeadlessApp> host;

  std::shared_ptr<AccountsContext> make_context() {
    auto c = std::make_shared<AccountsContext>();
    // Only shows up in the consent address handed to the fake browser, so the host needn't exist.
    // The token and revoke requests go to the local server set below.
    c->google.accounts_origin = "https://accounts.example";
    c->google.oauth_origin = google.origin();
    c->google.api_origin = google.origin();
    c->google.default_client_id = "client-1";
    c->google.default_client_secret = "secret-1";
    c->now_unix = [] { return uint64_t{1797239100}; };
    c->browser = browser;
    c->sign_in_wait = 3s;
    return c;
  }

  void start() {
    ASSERT_TRUE(testing::start_accounts_app(host, "test.tovalo.accounts", context,
                                            tmp.path() / "accounts.bin", protector));
  }

  // The vault's decrypted text as it is on disk, which lets tests tell what was saved from what is
  // merely in memory.
  std::string stored() { return testing::read_vault(tmp.path() / "accounts.bin", *protector); }

  // Every accounts event the page has received so far, oldest first, so back() is the latest state
  // it was told about.
  std::vector<Json> changes(const char* page) { return host->delivered(page, "accounts:changed"); }

  // A refused call becomes the string "no reply", so a comparison of the dump fails with readable
  // text.
  Json status() { return host->call("settings", "accounts_status").value_or(Json("no reply")); }

  void answer_tokens(Json body) { google.route("POST", "/token", Reply::json(200, body.dump())); }
};

TEST_F(GoogleInApp, ConnectStoresTheAccountAndDisconnectRevokesIt) {
  answer_tokens({{"access_token", "at-1"},
                 {"expires_in", 3600},
                 {"refresh_token", "rt-1"},
                 {"id_token", id_token_with(R"({"email":"me@example.com"})")}});
  google.route("POST", "/revoke", Reply::text(200, ""));
  // The script plays the provider's redirect by returning its query string. The state is echoed
  // from the consent address, and the code holds an encoded slash to show that it is decoded and
  // encoded again on the way to the token request.
  browser->set_script([](const Consent& c) -> std::optional<std::string> {
    return "state=" + c.value("state") + "&code=the%2Fcode&scope=x";
  });
  start();
  EXPECT_EQ(status().dump(), kNoAccounts);
  ::testing::internal::CaptureStderr();

  auto reply = host->call("settings", "google_connect");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, nullptr);

  // The consent page, its nine pairs in order, PKCE S256 and a fresh state.
  auto consent = browser->opened().at(0);
  EXPECT_EQ(consent.url.substr(0, consent.url.find('?')),
            "https://accounts.example/o/oauth2/v2/auth");
  // The pairs are collected by name first, so a missing, extra or reordered parameter fails in one
  // comparison before the values are looked at.
  std::vector<std::string> names;
  for (const auto& [n, v] : consent.pairs) names.push_back(n);
  EXPECT_EQ(names, (std::vector<std::string>{"client_id", "redirect_uri", "response_type", "scope",
                                             "code_challenge", "code_challenge_method", "state",
                                             "access_type", "prompt"}));
  EXPECT_EQ(consent.value("client_id"), "client-1");
  EXPECT_EQ(consent.value("scope"),
            "openid email https://www.googleapis.com/auth/calendar.readonly");
  EXPECT_EQ(consent.value("code_challenge_method"), "S256");
  // An S256 challenge is a 32-byte SHA-256 digest. Base64url without padding turns those 256 bits
  // into 43 characters of six bits each.
  EXPECT_EQ(consent.value("code_challenge").size(), 43u);
  EXPECT_EQ(consent.value("state").size(), 32u);
  EXPECT_EQ(consent.value("access_type"), "offline");
  EXPECT_EQ(consent.value("prompt"), "consent");
  // The port isn't known beforehand, so only the loopback start and the closing slash are checked.
  // The full value is kept for comparison with the token request.
  const std::string redirect = consent.value("redirect_uri");
  EXPECT_EQ(redirect.rfind("http://127.0.0.1:", 0), 0u);
  EXPECT_TRUE(redirect.ends_with("/"));
  EXPECT_NE(consent.url.find("redirect_uri=http%3A%2F%2F127.0.0.1%3A"), std::string::npos);
  ASSERT_EQ(browser->pages().size(), 1u);
  EXPECT_NE(browser->pages()[0].find(">Google Calendar is connected</h1>"), std::string::npos);

  // The code exchange, in order, with the verifier behind the challenge.
  auto token = google.requests().at(0);
  EXPECT_EQ(token.path(), "/token");
  // The verifier differs from run to run, so the body is compared up to it here and from the
  // redirect address onwards below.
  EXPECT_EQ(token.body.substr(0, token.body.find("&code_verifier=")),
            "grant_type=authorization_code&client_id=client-1&code=the%2Fcode");
  // The exchange has to repeat the redirect address of the consent page exactly, port included, as
  // OAuth requires the two to match.
  EXPECT_TRUE(token.body.ends_with("&redirect_uri=" + http::form_encode(redirect) +
                                   "&client_secret=secret-1"));

  Json google_status = status()["google"];
  EXPECT_EQ(
      google_status.dump(),
      R"({"connected":true,"email":"me@example.com","busy":false,"error":null,"planUsage":false})");
  // The saved entry holds the refresh token, the client it belongs to and the e-mail. The access
  // token from the answer isn't part of it.
  EXPECT_NE(
      stored().find(
          R"("google":{"refresh_token":"rt-1","client_id":"client-1","email":"me@example.com"})"),
      std::string::npos);

  // Both pages heard the start (busy) and the end (connected).
  for (const char* page : {"nubo", "settings"}) {
    SCOPED_TRACE(page);
    auto seen = changes(page);
    // At least two, because further events may come between the first and the last. Only the two
    // ends are fixed: busy first, connected last.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0]["google"]["busy"], true);
    EXPECT_EQ(seen.back()["google"]["connected"], true);
  }

  reply = host->call("settings", "google_disconnect");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, nullptr);
  ASSERT_EQ(google.hits("POST", "/revoke"), 1u);
  // The refresh token is the one sent for revocation, not the access token.
  EXPECT_EQ(google.requests().back().body, "token=rt-1");
  EXPECT_EQ(status().dump(), kNoAccounts);
  EXPECT_EQ(stored().find("\"google\""), std::string::npos);
  EXPECT_EQ(changes("nubo").back().dump(), kNoAccounts);

  // No secret of the flow reached standard error.
  std::string err = ::testing::internal::GetCapturedStderr();
  // The code is looked for both as decoded and as it came in the redirect, since either form could
  // end up in a log line.
  for (const char* secret : {"rt-1", "at-1", "secret-1", "the/code", "the%2Fcode"})
    EXPECT_EQ(err.find(secret), std::string::npos) << secret;
}

TEST_F(GoogleInApp, CallbacksThatFailEndWithTheirTexts) {
  // Each case gives the query string the browser sends back, or none at all, and the text the
  // command must fail with. An answer without the right state is ignored even if it carries an
  // error, so those cases end with the timeout and not with the provider's message.
  const struct {
    const char* name;
    std::function<std::optional<std::string>(const Consent&)> callback;
    std::string text;
  } cases[] = {
      // Not this sign-in's answer: the wait goes on.
      {"wrong state with an error",
       [](const Consent&) { return std::optional<std::string>("state=other&error=access_denied"); },
       "Sign-in timed out. Try again."},
      {"no state", [](const Consent&) { return std::optional<std::string>("code=c"); },
       "Sign-in timed out. Try again."},
      {"access denied",
       [](const Consent& c) {
         return std::optional<std::string>("state=" + c.value("state") + "&error=access_denied");
       },
       "Google access wasn't allowed."},
      {"another error",
       [](const Consent& c) {
         return std::optional<std::string>("state=" + c.value("state") + "&error=x");
       },
       "Google said: x"},
      {"no code",
       [](const Consent& c) { return std::optional<std::string>("state=" + c.value("state")); },
       "Google didn't send a sign-in code."},
      {"no callback", [](const Consent&) { return std::optional<std::string>(); },
       "Sign-in timed out. Try again."},
  };
  // Three of the six cases run until the wait ends, so a short one keeps the test near 1.2 seconds
  // of waiting. It is set before start() like the other changes to the context.
  context->sign_in_wait = 400ms;
  start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    browser->set_script(c.callback);
    auto reply = host->call("settings", "google_connect");
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), c.text);
    // The failure stays in the status after the command has returned, while busy is cleared.
    // Without that, the next round would be refused as already waiting.
    Json g = status()["google"];
    EXPECT_EQ(g["busy"], false);
    EXPECT_EQ(g["error"], c.text);
    EXPECT_EQ(g["connected"], false);
  }
  // None of these callbacks gave a usable code, so no exchange may have been tried.
  EXPECT_EQ(google.hits("POST", "/token"), 0u);
}

// Another user reads the browser's command line from /proc as it starts and races it to the
// listener with a code of its own; the program redeems the browser's code all the same.
TEST_F(GoogleInApp, AnotherUserWatchingTheBrowsersCommandLineCantSignItIn) {
  auto thief = testing::OtherUser::create();
  if (!thief) GTEST_SKIP() << "needs root to make another user";
  answer_tokens({{"access_token", "at-1"}, {"expires_in", 3600}, {"refresh_token", "rt-1"}});
  browser->set_script([](const Consent& c) -> std::optional<std::string> {
    return "state=" + c.value("state") + "&code=real";
  });
  browser->show_in_process_list(1s);  // a head start for the thief
  // Longer than the fixture's usual wait, because the browser now stays in the process list for a
  // second before it answers.
  context->sign_in_wait = 20s;
  start();
  const std::string log = (tmp.path() / "thief.log").string();
  // With "-" python3 reads its program from standard input, so the script's path is handed over
  // separately. The last argument is this process's id.
  pid_t pid = thief->start({"python3", "-", "60", std::to_string(::getpid())},
                           TOVALO_TEST_DATA "/accounts/command_line_thief.py", log);
  ASSERT_GT(pid, 0);
  // Reads the log afresh on each call, so it can be polled while the other process is still
  // writing.
  auto said = [&](const std::string& text) {
    return testing::read_file(log).find(text) != std::string::npos;
  };
  // Connecting before the watcher is ready would let the test pass with nobody watching.
  ASSERT_TRUE(testing::eventually([&] { return said("watching as uid"); }))
      << "the thief never started: " << testing::read_file(log);

  auto reply = host->call("settings", "google_connect");
  ASSERT_TRUE(reply) << reply.error();
  // It saw the address and got nothing from it.
  EXPECT_TRUE(testing::eventually([&] { return said("start answered: nothing"); }))
      << testing::read_file(log);
  // Stopped before the log is read for the last time, so no line can be added after the checks
  // below.
  thief->stop(pid);
  std::string seen = testing::read_file(log);
  // Shows that the watcher did find the listener's address. Otherwise the absence of a state and
  // of an answered callback would prove nothing.
  EXPECT_NE(seen.find("found http://127.0.0.1:"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("state="), std::string::npos) << seen;
  EXPECT_EQ(seen.find("callback answered"), std::string::npos) << seen;
  // One exchange, with the browser's own code: the other process's request neither used up the
  // sign-in nor started a second exchange.
  ASSERT_EQ(google.hits("POST", "/token"), 1u);
  EXPECT_NE(google.requests().at(0).body.find("&code=real&"), std::string::npos);
  EXPECT_EQ(status()["google"]["connected"], true);
}

TEST_F(GoogleInApp, TokenAnswersThatFailLeaveTheEarlierAccount) {
  // An account from an earlier sign-in.
  std::filesystem::create_directories(tmp.path());
  // Written through the same protector before start(), so the application loads it as its own
  // earlier file.
  std::ofstream(tmp.path() / "accounts.bin", std::ios::binary)
      << *protector->protect(R"({"google":{"refresh_token":"old","client_id":"c0","email":null}})");
  browser->set_script([](const Consent& c) -> std::optional<std::string> {
    return "state=" + c.value("state") + "&code=c";
  });
  // A hostile description: 8 MB, an override, markup, a line break and a terminal escape.
  const std::string shown = "<b>Bad</b> code[31m";
  // The filler is 8 << 20 = 8388608 characters. The expected text is cut to
  // kProviderTextCodePoints: the 19 characters of shown, then x up to the limit, then an ellipsis.
  // As shown is plain ASCII, its size() equals its number of code points.
  const std::string hostile =
      Json({{"error", "invalid_grant"},
            {"error_description", "\u202e<b>Bad</b>\ncode\x1b[31m" + std::string(8u << 20, 'x')}})
          .dump();
  // For a refusal the message is the description if there is one, then the error code, then a
  // fixed sentence. A 200 answer that lacks something needed fails with a text of its own.
  const struct {
    const char* name;
    Reply reply;
    std::string text;
  } cases[] = {
      {"no refresh token", Reply::json(200, R"({"access_token":"a","expires_in":3600})"),
       "Google didn't send a refresh token. Remove Tovalo's access in your Google Account and "
       "connect again."},
      {"expires_in with a fraction",
       Reply::json(200, R"({"access_token":"a","expires_in":3600.5})"),
       "unexpected answer from Google: missing or invalid expires_in"},
      {"refused with a description",
       Reply::json(400, R"({"error":"invalid_grant","error_description":"Bad code"})"), "Bad code"},
      {"refused with a flood", Reply::json(400, hostile),
       shown + std::string(base::kProviderTextCodePoints - shown.size(), 'x') + "\u2026"},
      {"refused without one", Reply::json(400, R"({"error":"invalid_request"})"),
       "invalid_request"},
      {"refused with a page", Reply::text(400, "<html>", "text/html"),
       "Google refused the request"},
  };
  start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    google.route("POST", "/token", c.reply);
    auto reply = host->call("settings", "google_connect");
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), c.text);
    // The failed attempt leaves the old account connected, in the status and in the file.
    EXPECT_EQ(status()["google"]["connected"], true);
    // The whole file is compared, so any change to the old entry shows. The host id isn't known
    // beforehand and is taken from the running state.
    EXPECT_EQ(
        stored(),
        R"({"google":{"refresh_token":"old","client_id":"c0","email":null},)"
        R"("chatgpt":{"client_id":null,"host_id":")" +
            host->app().state<ChatGpt>().saved.host_id +
            R"(","email":null,"refresh_token":null,"access_token":null,"expires_at":0,"scopes":[]}})");
  }
  // Without an id token the account connects with no e-mail.
  answer_tokens({{"access_token", "a"}, {"expires_in", 60}, {"refresh_token", "r2"}});
  // A complete answer replaces the old account: new refresh token, the client used now, and a null
  // e-mail because no id token came.
  ASSERT_TRUE(host->call("settings", "google_connect"));
  EXPECT_EQ(status()["google"]["email"], nullptr);
  EXPECT_NE(stored().find(R"("google":{"refresh_token":"r2","client_id":"client-1","email":null})"),
            std::string::npos);
}

TEST_F(GoogleInApp, ASecondConnectWhileWaitingIsRefusedWithoutAnEvent) {
  // Leaves room for the second call while the first attempt still waits. No script is set, so the
  // first one ends by timing out.
  context->sign_in_wait = 1500ms;
  start();
  // The command replies only when the attempt is over, so it needs a thread of its own.
  std::thread first([&] { (void)host->call("settings", "google_connect"); });
  // An opened browser shows that the first attempt is under way. A second call made earlier could
  // become the first one.
  ASSERT_TRUE(testing::eventually([&] { return !browser->opened().empty(); }))
      << "no browser opened";
  size_t before = changes("nubo").size();
  auto second = host->call("settings", "google_connect");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "Already waiting for Google in the browser.");
  // The refusal goes to its caller alone; the pages hear nothing, since the running sign-in hasn't
  // changed.
  EXPECT_EQ(changes("nubo").size(), before);
  first.join();
  // Read after the join, the stored error is the first attempt's timeout. The refusal of the
  // second call didn't take its place.
  EXPECT_EQ(status()["google"]["error"], "Sign-in timed out. Try again.");
}

TEST_F(GoogleInApp, ASignInWithNoBrowserShowsItsAddressUntilCancelled) {
  // Fails each time with the platform's fixed text, so the sign-in has to go on without a browser
  // and offer its address instead.
  class NoBrowser final : public platform::Browser {
   public:
    tl::expected<void, std::string> open_in_browser(const std::string&) override {
      return tl::unexpected(std::string(platform::kBrowserFailure));
    }
  };
  context->browser = std::make_shared<NoBrowser>();
  // Far longer than the test should take, so a prompt end must come from the cancellation and not
  // from the timeout.
  context->sign_in_wait = 60s;
  start();
  const std::string before = stored();
  auto reply =
      std::async(std::launch::async, [&] { return host->call("settings", "google_connect"); });
  Json g;
  // signIn can appear before the browser's failure is known, so both are awaited. g keeps the
  // status that satisfied the condition for the checks below.
  ASSERT_TRUE(testing::eventually([&] {
    g = status()["google"];
    return g.contains("signIn") && !g["signIn"]["browserError"].is_null();
  })) << status().dump();
  EXPECT_EQ(g["busy"], true);
  EXPECT_EQ(g["signIn"]["browserError"], "couldn't open the browser");
  // The address shown is the program's own loopback listener, not the provider's consent page.
  EXPECT_EQ(g["signIn"]["url"].get<std::string>().rfind("http://127.0.0.1:", 0), 0u);
  // The event follows the state from the sign-in's own thread.
  EXPECT_TRUE(testing::eventually([&] { return changes("nubo").back()["google"] == g; }))
      << changes("nubo").back().dump();

  ASSERT_TRUE(host->call("settings", "google_cancel_sign_in"));
  ASSERT_EQ(reply.wait_for(testing::kStateWait), std::future_status::ready);
  EXPECT_EQ(reply.get().error(), kSignInCancelled);
  g = status()["google"];
  // Comparing the whole object also shows that signIn is gone. Cancelling is an error for the
  // waiting caller but leaves none in the status.
  EXPECT_EQ(g, (Json{{"connected", false},
                     {"email", nullptr},
                     {"busy", false},
                     {"error", nullptr},
                     {"planUsage", false}}));
  EXPECT_TRUE(testing::eventually([&] { return changes("nubo").back()["google"] == g; }))
      << changes("nubo").back().dump();
  EXPECT_EQ(stored(), before);
  EXPECT_EQ(google.hits("POST", "/token"), 0u);
}

TEST_F(GoogleInApp, ASignInWhileTheKeyringIsLockedIsSavedOnceItOpensAndTheTabSaysSo) {
  std::filesystem::create_directories(tmp.path());
  // The file holds an older account and a key the program doesn't know, to show later what is
  // replaced and what is carried over.
  std::ofstream(tmp.path() / "accounts.bin", std::ios::binary)
      << *protector->protect(R"({"google":{"refresh_token":"old","client_id":"c0","email":null},)"
                             R"("other":1})");
  // Set before start(), so the application begins without being able to open its file.
  protector->key_unavailable = true;
  browser->set_script([](const Consent& c) -> std::optional<std::string> {
    return "state=" + c.value("state") + "&code=c";
  });
  answer_tokens({{"access_token", "a"}, {"expires_in", 3600}, {"refresh_token", "r2"}});
  ::testing::internal::CaptureStderr();
  start();
  EXPECT_EQ(status()["kept"], false);
  // The sign-in works with the keyring locked, but lives in memory only: connected is true while
  // kept is false, in the status and in the event.
  ASSERT_TRUE(host->call("settings", "google_connect"));
  EXPECT_EQ(status()["google"]["connected"], true);
  EXPECT_EQ(status()["kept"], false);
  EXPECT_EQ(changes("settings").back()["kept"], false);

  // The key has to be available before the change is announced, because the announcement is what
  // makes the vault try again.
  protector->key_unavailable = false;
  protector->announce_key_store_change();
  // The event comes once the file is written and the accounts are in place.
  EXPECT_TRUE(testing::eventually([&] { return !changes("settings").back().contains("kept"); }))
      << "the vault never saved after the keyring opened";
  EXPECT_FALSE(status().contains("kept"));
  (void)::testing::internal::GetCapturedStderr();
  // The late save merges with the file: the new sign-in replaces the old refresh token, the
  // unknown key survives, and the host id matches the one in use.
  Json file = Json::parse(stored());
  EXPECT_EQ(file["google"]["refresh_token"], "r2");
  EXPECT_EQ(file["other"], 1);
  EXPECT_EQ(file["chatgpt"]["host_id"], host->app().state<ChatGpt>().saved.host_id);
}

TEST_F(GoogleInApp, WithoutAClientConnectIsRefusedAtOnce) {
  context->google.default_client_id.clear();  // the repository's build has none
  context->sign_in_wait = 60s;                // an attempt would wait this long
  start();
  auto reply = host->call("settings", "google_connect");
  ASSERT_FALSE(reply);
  // The refusal comes before a browser is opened, and the same text stays in the status for the
  // page to show.
  EXPECT_EQ(reply.error(), kGoogleNoClient);
  EXPECT_NE(reply.error().find("Accounts tab"), std::string::npos);
  EXPECT_TRUE(browser->opened().empty());
  Json g = status()["google"];
  EXPECT_EQ(g["busy"], false);
  EXPECT_EQ(g["error"], kGoogleNoClient);
}

TEST_F(GoogleInApp, DisconnectWithoutAnAccountStillRewritesAndNeverRevokes) {
  start();
  // Removing the file first means that its existence afterwards can only come from the disconnect,
  // which writes even though there is no account. With no refresh token there is nothing to
  // revoke.
  std::filesystem::remove(tmp.path() / "accounts.bin");
  ASSERT_TRUE(host->call("settings", "google_disconnect"));
  EXPECT_TRUE(std::filesystem::exists(tmp.path() / "accounts.bin"));
  EXPECT_EQ(google.hits("POST", "/revoke"), 0u);
  EXPECT_EQ(changes("settings").back().dump(), kNoAccounts);
}

}  // namespace
}  // namespace tovalo::accounts
