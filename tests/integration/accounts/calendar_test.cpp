// The Google Calendar inside a running application on the headless backend: token renewal
// and reuse, the fetch against a local Calendar API, refresh, the loops and reminders.

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <fstream>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "accounts/commands.hpp"
#include "accounts/google/events.hpp"
#include "accounts/google/fetch.hpp"
#include "accounts/google/refresh.hpp"
#include "accounts/google/tokens.hpp"
#include "accounts/start.hpp"
#include "accounts/states.hpp"
#include "accounts_app.hpp"
#include "commands/dispatcher.hpp"
#include "events/outbox.hpp"
#include "eventually.hpp"
#include "fake_data_protection.hpp"
#include "fake_http_server.hpp"
#include "fake_sign_in_browser.hpp"
#include "headless_app.hpp"
#include "settings/store.hpp"
#include "temp_dir.hpp"

namespace tovalo::accounts {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::FakeHttpServer;
using testing::HeadlessApp;
using testing::RecordedRequest;
using testing::Reply;

// The fixture's clock starts here and stays fixed unless a test moves it, so timestamps, token
// ages and request URLs can be compared exactly.
constexpr uint64_t kNow = 1797239100;  // 2026-12-14T09:05:00Z
// The window runs from kNow to 14 days later, 14 to 28 December. Colons are written as %3A because
// tests compare this with the raw request target, before any decoding.
const char kEventsQuery[] =
    "timeMin=2026-12-14T09%3A05%3A00Z&timeMax=2026-12-28T09%3A05%3A00Z&singleEvents=true&"
    "orderBy=startTime&maxResults=50";
// The accounts file as a signed-in user would have it: a Google refresh token issued to client-1,
// and a chatgpt part with no sign-in. Tests compare the decrypted file with this text byte for
// byte, so spacing and key order matter.
const char kSeeded[] =
    R"({"google":{"refresh_token":"rt-1","client_id":"client-1","email":"me@example.com"},)"
    R"("chatgpt":{"client_id":null,"host_id":"urn:uuid:00000000-0000-4000-8000-000000000000",)"
    R"("email":null,"refresh_token":null,"access_token":null,"expires_at":0,"scopes":[]}})";

// Four calendars, each for a different path. The first has a summaryOverride that should win over
// its summary, "hidden" is not selected and must not be fetched, "refusing" is answered with 403
// by route_calendars, and "team" is an ordinary second source to merge.
Json calendar_list() {
  return {{"kind", "calendar#calendarList"},
          {"items",
           {{{"id", "me@example.com"},
             {"summary", "me@example.com"},
             {"summaryOverride", "Work"},
             {"backgroundColor", "#9fe1e7"},
             {"primary", true},
             {"selected", true}},
            {{"id", "hidden@group.example"}, {"selected", false}},
            {{"id", "refusing@group.example"}, {"selected", true}},
            {{"id", "team@group.example"}, {"summary", "Team"}, {"selected", true}}}}};
}

// The id doubles as the title, so a test can name events by one word. No end is given, which
// leaves the code under test to fill one in, and the location key is absent rather than null when
// there is none.
Json timed(const std::string& id, const std::string& start, std::optional<std::string> where = {}) {
  Json e = {{"id", id}, {"summary", id}, {"status", "confirmed"}, {"start", {{"dateTime", start}}}};
  if (where) e["location"] = *where;
  return e;
}

// Runs the accounts code in a headless app against a local server that plays both the OAuth and
// the Calendar endpoints. A test adjusts settings and context first, then calls seed(), sets up
// routes and calls start(); after that it drives the app through refresh() or the loops and reads
// back requests, delivered events and the stored file.
class CalendarInApp : public ::testing::Test {
 protected:
  testing::TempDir tmp;
  FakeHttpServer google;
  // Shared by seed(), the app and stored(), so what one of them encrypts the others can read.
  std::shared_ptr<platform::FakeDataProtection> protector =
      std::make_shared<platform::FakeDataProtection>();
  std::shared_ptr<testing::FakeSignInBrowser> browser =
      std::make_shared<testing::FakeSignInBrowser>([](const testing::Consent& c) {
        // Plays a user who consents at once: it hands back the state from the consent request,
        // with a code that the token route can exchange.
        return std::optional<std::string>("state=" + c.value("state") + "&code=new-code");
      });
  // Atomic because the app reads the clock through now_unix, possibly on another thread, while a
  // test moves it forward.
  std::atomic<uint64_t> now{kNow};
  // Members are initialized in declaration order, and make_context() uses google and browser, so
  // this has to stay below them.
  std::shared_ptr<AccountsContext> context = make_context();
  Settings settings = default_settings();
  // Declared last so that it is destroyed first: the app goes away while the server, the clock and
  // the context it uses still exist.
  std::unique_ptr<HeadlessApp> host;

  std::shared_ptr<AccountsContext> make_context() {
    auto c = std::make_shared<AccountsContext>();
    c->google.oauth_origin = google.origin();
    c->google.api_origin = google.origin();
    c->google.default_client_id = "client-1";
    c->google.default_client_secret = "secret-1";
    // Captures the fixture, so the context must not be asked for the time once the fixture is
    // gone.
    c->now_unix = [this] { return now.load(); };
    c->http.total_timeout = 2s;
    c->google_retry_base = 10ms;
    // Chosen between the two Retry-After values the retry test uses: a wait of 1 s fits under 1500
    // ms, one of 3600 s doesn't.
    c->google_retry_limit = 1500ms;
    c->browser = browser;
    c->sign_in_wait = 5s;
    return c;
  }

  // Must run before start(), which hands the same file to the app.
  void seed() {
    std::filesystem::create_directories(tmp.path());
    std::ofstream(tmp.path() / "accounts.bin", std::ios::binary) << *protector->protect(kSeeded);
  }

  // Routes for the calendar list and the events of its three selected calendars. "refusing" gets
  // its 403 whatever is passed in, so a refresh that reaches it writes a line to stderr; that is
  // why many tests capture stderr around refresh(). Calling this again replaces the served events.
  void route_calendars(Json work, Json team) {
    google.route("GET", "/calendar/v3/users/me/calendarList",
                 Reply::json(200, calendar_list().dump()));
    google.route("GET", "/calendar/v3/calendars/me%40example.com/events",
                 Reply::json(200, Json{{"items", work}}.dump()));
    google.route("GET", "/calendar/v3/calendars/refusing%40group.example/events",
                 Reply::json(403, R"({"error":{"code":403,"message":"Not allowed here"}})"));
    google.route("GET", "/calendar/v3/calendars/team%40group.example/events",
                 Reply::json(200, Json{{"items", team}}.dump()));
  }

  // The answer carries no refresh_token, so the stored one has to be kept. A token is renewed once
  // 60 s or less of its life remain: the default 3600 allows reuse, while 30 is due for renewal
  // from the start.
  void answer_tokens(uint64_t expires_in = 3600) {
    google.route(
        "POST", "/token",
        Reply::json(200, Json{{"access_token", "at-1"}, {"expires_in", expires_in}}.dump()));
  }

  // Builds the app from the fixture's current settings and context. A failed ASSERT here returns
  // from this helper but doesn't by itself stop the calling test.
  void start() {
    auto file = tmp.path() / "accounts.bin";
    host = std::make_unique<HeadlessApp>(
        testing::accounts_test_context("test.tovalo.calendar"),
        [this, file](framework::Builder& b) {
          b.manage(std::make_shared<Outbox>());
          b.manage(std::make_shared<SettingsStore>(tmp.path() / "settings.json", settings));
          testing::serve_accounts(b, context, file, protector);
        });
    ASSERT_TRUE(host->built()) << host->build_error();
    ASSERT_TRUE(testing::accounts_in(*host));
    // The listeners come before the flush below, so that what the outbox sends is recorded for
    // delivered().
    for (const char* event : {"nubo:calendar", "nubo:notification", "accounts:changed"}) {
      auto listening = host->listen("nubo", event);
      ASSERT_TRUE(listening) << listening.error();
    }
    host->app().state<Outbox>().flush(host->app());
  }

  std::vector<Json> delivered(const char* event) { return host->delivered("nubo", event); }

  std::vector<std::string> titles(const Json& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e["title"].get<std::string>());
    return out;
  }

  // Reads the status as the settings window would get it, so the tests see what a user is shown
  // rather than internal state.
  Json google_status() {
    return host->call("settings", "accounts_status").value_or(Json("no reply"))["google"];
  }

  std::string stored() { return testing::read_vault(tmp.path() / "accounts.bin", *protector); }

  // Gives null when the command succeeds and a string with the error when it doesn't, so one
  // comparison with nullptr covers both. A fetch that fails still gives null here; its failure
  // shows on stderr and in google_status().
  Json refresh() {
    auto reply = host->call("settings", "calendar_refresh");
    return reply ? *reply : Json("error: " + reply.error());
  }

  // A member because it needs the fixture's protected parts; two tests at the end share it with
  // different answers for the old account.
  void renew_across_a_new_sign_in(Reply old_answer);
};

TEST_F(CalendarInApp, RefreshMergesTheShownCalendarsAndReusesTheToken) {
  seed();
  answer_tokens();
  route_calendars({timed("standup", "2026-12-15T09:00:00+01:00"),
                   timed("review", "2026-12-14T15:30:00Z", "Room 4")},
                  {timed("retro", "2026-12-14T12:00:00Z"),
                   {{"id", "party"}, {"summary", "party"}, {"start", {{"date", "2026-12-18"}}}}});
  start();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(refresh(), nullptr);
  std::string err = ::testing::internal::GetCapturedStderr();
  // A calendar that refuses is reported by its id and skipped; the other calendars are still
  // merged and the account's status shows no error.
  EXPECT_EQ(err, "tovalo: calendar refusing@group.example: Google Calendar: Not allowed here\n");

  auto requests = google.requests();
  // One token request, one calendar list and one events request for each of the three selected
  // calendars. A sixth would mean that the unselected one was asked too.
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[0].target, "/token");
  EXPECT_EQ(
      requests[0].body,
      "grant_type=refresh_token&refresh_token=rt-1&client_id=client-1&client_secret=secret-1");
  EXPECT_EQ(requests[1].target, "/calendar/v3/users/me/calendarList?minAccessRole=reader");
  EXPECT_EQ(requests[2].target,
            std::string("/calendar/v3/calendars/me%40example.com/events?") + kEventsQuery);
  EXPECT_EQ(requests[3].path(), "/calendar/v3/calendars/refusing%40group.example/events");
  EXPECT_EQ(requests[4].target,
            std::string("/calendar/v3/calendars/team%40group.example/events?") + kEventsQuery);
  // Starts at 1 because request 0 is the one that obtains the token.
  for (size_t i = 1; i < requests.size(); ++i)
    EXPECT_EQ(requests[i].header("Authorization"), "Bearer at-1");

  auto list = host->call("nubo", "calendar_events");
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ(titles(*list), (std::vector<std::string>{"party", "retro", "review", "standup"}));
  // Shows how the fields are derived: the id is the calendar's id, a slash and the event's id; the
  // end equals the start because none was served; the calendar name is the summaryOverride "Work",
  // and the color is the calendar's backgroundColor.
  EXPECT_EQ((*list)[2].dump(),
            R"({"id":"me@example.com/review","title":"review","start":"2026-12-14T15:30:00Z",)"
            R"("end":"2026-12-14T15:30:00Z","allDay":false,"location":"Room 4","link":null,)"
            R"("calendar":"Work","color":"#9fe1e7"})");
  auto sent = delivered("nubo:calendar");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], *list);
  EXPECT_EQ(google_status()["error"], nullptr);

  // Within the token's life the next refresh goes straight to the calendars.
  now += 3600 - 61;
  // The token was issued at kNow for 3600 s and 3539 s have passed, so 61 s are left: one second
  // more than the renewal margin, and the token is reused.
  EXPECT_EQ(refresh(), nullptr);
  EXPECT_EQ(google.hits("POST", "/token"), 1u);
  now += 1;  // 60 s left: renewed
  EXPECT_EQ(refresh(), nullptr);
  EXPECT_EQ(google.hits("POST", "/token"), 2u);
}

TEST_F(CalendarInApp, FailuresKeepTheCachedEventsAndSetTheError) {
  seed();
  answer_tokens(30);                    // too short to reuse: every refresh renews
  context->http.total_timeout = 400ms;  // for the hanging calendar list
  route_calendars({timed("standup", "2026-12-15T09:00:00+01:00")}, Json::array());
  start();
  ::testing::internal::CaptureStderr();
  // This first refresh succeeds and fills the cache with "standup", which each failing case below
  // must leave in place.
  ASSERT_EQ(refresh(), nullptr);
  (void)::testing::internal::GetCapturedStderr();

  // The cases run in order against one server and build on each other: the fourth restores a good
  // token answer so that the failure moves on to the calendar list, and the last one relies on
  // that answer too.
  const struct {
    const char* what;
    std::function<void()> arrange;
    std::string error;
  } cases[] = {
      {"token endpoint answers 500 with a page",
       [&] { google.route("POST", "/token", Reply::text(500, "<html>oops</html>", "text/html")); },
       "Google refused the request"},
      {"token endpoint answers garbage",
       [&] { google.route("POST", "/token", Reply::text(200, "{not json")); },
       "unexpected answer from Google: the answer is not JSON"},
      {"token endpoint refuses with a code",
       [&] { google.route("POST", "/token", Reply::json(400, R"({"error":"invalid_client"})")); },
       "invalid_client"},
      {"calendar list answers 500 with garbage",
       [&] {
         answer_tokens(30);
         google.route("GET", "/calendar/v3/users/me/calendarList", Reply::text(500, "garbage"));
       },
       "Google Calendar: request failed"},
      {"calendar list hangs",
       [&] {
         // Neither a head nor an end is sent, so the client gets nothing and has to give up by its
         // own 400 ms limit.
         Reply hang = Reply::json(200, "");
         hang.send_head = false;
         hang.ending = Reply::Ending::hang;
         google.route("GET", "/calendar/v3/users/me/calendarList", hang);
       },
       "couldn't reach Google Calendar: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(refresh(), nullptr);
    std::string err = ::testing::internal::GetCapturedStderr();
    // Compared as a prefix because the last case ends in a transport message that may vary.
    EXPECT_EQ(err.rfind("tovalo: calendar: " + c.error, 0), 0u) << err;
    // Exactly one line: these failures end the refresh before it reaches the calendars, so the
    // usual line about the refusing one must not appear.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    auto status = google_status();
    EXPECT_EQ(status["connected"], true);
    EXPECT_EQ(status["busy"], false);
    EXPECT_EQ(status["error"].get<std::string>().rfind(c.error, 0), 0u);
    EXPECT_EQ(titles(*host->call("nubo", "calendar_events")), std::vector<std::string>{"standup"});
    // A failed renewal must not touch the stored account unless Google says that the refresh token
    // itself is invalid; "invalid_client" is not that case.
    EXPECT_EQ(stored(), kSeeded);
  }
  // The last case left a reply held open; it is let go before the fixture is torn down.
  google.release();
}

TEST_F(CalendarInApp, OverlappingRefreshesShareOneRenewal) {
  seed();
  Reply slow;
  slow.headers = {{"Content-Type", "application/json"}};
  // The body is cut in the middle of the object and its second half comes 300 ms later, which
  // keeps the first renewal pending long enough for the other refresh to start and join it.
  slow.chunks = {{R"({"access_token":"at-1",)", 0ms}, {R"("expires_in":3600})", 300ms}};
  google.route("POST", "/token", slow);
  route_calendars(Json::array(), Json::array());
  start();
  ::testing::internal::CaptureStderr();
  std::thread other([&] { EXPECT_EQ(refresh(), nullptr); });
  EXPECT_EQ(refresh(), nullptr);
  other.join();
  (void)::testing::internal::GetCapturedStderr();
  // The renewal is shared but the fetch is not: one token request, yet each refresh reads the
  // calendar list itself.
  EXPECT_EQ(google.hits("POST", "/token"), 1u);
  EXPECT_EQ(google.hits("GET", "/calendar/v3/users/me/calendarList"), 2u);
}

TEST_F(CalendarInApp, ARenewalForAnotherClientSendsTheStoredIdWithoutASecret) {
  // Differs from the client-1 in the seeded file. A refresh token belongs to the client it was
  // issued to, so the renewal has to use the stored id, and the built-in secret must not be sent
  // while the settings name another client.
  settings.calendar.client_id = "user-client";
  seed();
  answer_tokens();
  route_calendars(Json::array(), Json::array());
  start();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(refresh(), nullptr);
  (void)::testing::internal::GetCapturedStderr();
  EXPECT_EQ(google.requests().at(0).body,
            "grant_type=refresh_token&refresh_token=rt-1&client_id=client-1");
}

TEST_F(CalendarInApp, ARefusedRefreshTokenDropsTheAccount) {
  seed();
  answer_tokens();
  route_calendars({timed("standup", "2026-12-15T09:00:00+01:00")}, Json::array());
  start();
  ASSERT_EQ(refresh(), nullptr);
  // Well past the token's 3600 s, so the next refresh has to renew and meets the refusal below.
  now += 7200;
  google.route(
      "POST", "/token",
      Reply::json(
          400,
          R"({"error":"invalid_grant","error_description":"Token has been expired or revoked."})"));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(refresh(), nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            std::string("tovalo: calendar: ") + kGoogleDisconnected + "\n");
  auto status = google_status();
  EXPECT_EQ(status["connected"], false);
  EXPECT_EQ(status["error"], kGoogleDisconnected);
  // The bar is sent an empty list as well, otherwise it would go on showing events of an account
  // that is gone.
  EXPECT_EQ(delivered("nubo:calendar").back(), Json::array());
  EXPECT_EQ(*host->call("nubo", "calendar_events"), Json::array());
  // Only the google part is removed from the file; the chatgpt part must come through unchanged.
  EXPECT_EQ(stored(), R"({"chatgpt":)" + Json::parse(kSeeded)["chatgpt"].dump() + "}");

  // Without an account a refresh asks nothing and emits nothing.
  size_t asked = google.requests().size();
  // Counts taken before the refresh, so that the comparisons below show it added neither a request
  // nor an event.
  size_t sent = delivered("accounts:changed").size();
  EXPECT_EQ(refresh(), nullptr);
  EXPECT_EQ(google.requests().size(), asked);
  EXPECT_EQ(delivered("accounts:changed").size(), sent);
}

TEST_F(CalendarInApp, TheCalendarSettingOffKeepsTheListFromTheBar) {
  // Set before start(), because the settings store is built from this value there.
  settings.calendar.enabled = false;
  seed();
  answer_tokens();
  route_calendars({timed("standup", "2026-12-15T09:00:00+01:00")}, Json::array());
  start();
  EXPECT_EQ(refresh(), nullptr);
  EXPECT_TRUE(delivered("nubo:calendar").empty());
  EXPECT_EQ(*host->call("nubo", "calendar_events"), Json::array());
  EXPECT_EQ(cached_events(host->app().state<Google>()).size(), 1u);  // still cached
  (void)remind_due_events(host->app(), kNow, context->reminder_period);
  EXPECT_TRUE(delivered("nubo:notification").empty());

  // The apply step re-sends what the setting allows.
  add_calendar_apply_step(host->app());
  auto steps = host->app().state<SettingsStore>().apply_steps();
  ASSERT_EQ(steps.size(), 1u);
  ASSERT_EQ(steps[0].first, ApplyStep::calendar);
  // With the setting off the step sends an empty list, which clears the bar.
  ASSERT_TRUE(steps[0].second(host->app(), settings));
  settings.calendar.enabled = true;
  // With the setting on it sends the cached events. No refresh runs in between, so "standup" can
  // only come from the cache.
  ASSERT_TRUE(steps[0].second(host->app(), settings));
  auto sent = delivered("nubo:calendar");
  // Both deliveries come from the two step calls; the refresh made while the setting was off sent
  // nothing.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], Json::array());
  EXPECT_EQ(titles(sent[1]), std::vector<std::string>{"standup"});
}

TEST_F(CalendarInApp, TheLoopsFillTheBarKeepPollingAndRemindOnce) {
  seed();
  answer_tokens();
  // The reminder window is 300 s and includes its edge, so "standup" at exactly 300 s is due and
  // "later" at 301 s is not. The clock stands still in this test, so "later" never becomes due and
  // "started" stays in the past.
  route_calendars({timed("standup", "2026-12-14T09:10:00Z", "Room 4"),  // in 300 s
                   timed("later", "2026-12-14T09:10:01Z"),              // in 301 s
                   timed("started", "2026-12-14T09:00:00Z")},
                  {timed("retro", "2026-12-14T09:06:30Z")});  // in 90 s
  context->calendar_poll_period = 30ms;
  context->reminder_period = 10ms;
  start();

  // The loops run on a context of the test's own, stopped at the end. It is never destroyed:
  // a request still in flight then completes into a stopped context, not a freed one.
  auto& loops = *new boost::asio::io_context;
#if defined(__SANITIZE_ADDRESS__)
  __lsan_ignore_object(&loops);  // and the app its loops hold
#endif
  boost::asio::co_spawn(loops, calendar_poll_loop(host->app(), context), boost::asio::detached);
  boost::asio::co_spawn(loops, calendar_reminder_loop(host->app(), context), boost::asio::detached);
  std::thread runner([&loops] {
    // Keeps run() from returning while the loops have nothing ready to do; the thread ends through
    // stop().
    auto guard = boost::asio::make_work_guard(loops);
    loops.run();
  });
  ::testing::internal::CaptureStderr();
  // The test never calls refresh() here, so a delivered list shows that the poll loop fetched by
  // itself.
  EXPECT_TRUE(eventually([&] { return !delivered("nubo:calendar").empty(); }));
  EXPECT_TRUE(eventually([&] { return delivered("nubo:notification").size() >= 2; }));
  // A failing calendar list doesn't end the poll loop.
  google.route("GET", "/calendar/v3/users/me/calendarList", Reply::text(500, "no"));
  // Read after the failing route is in place, so the three further requests waited for below are
  // answered by that route.
  size_t polls = google.hits("GET", "/calendar/v3/users/me/calendarList");
  EXPECT_TRUE(eventually(
      [&] { return google.hits("GET", "/calendar/v3/users/me/calendarList") >= polls + 3; }));
  loops.stop();
  // Joined before the cards are counted, so that no reminder pass on this thread can add one
  // afterwards.
  runner.join();
  (void)::testing::internal::GetCapturedStderr();

  auto cards = delivered("nubo:notification");
  ASSERT_EQ(cards.size(), 2u);  // each once, however many passes ran
  EXPECT_EQ(cards[0]["app"], "Calendar");
  EXPECT_EQ(cards[0]["title"], "retro");
  // 90 s are 1.5 minutes and are shown as 2; the 300 s of "standup" below give exactly 5, followed
  // by its location.
  EXPECT_EQ(cards[0]["body"], "Starts in 2 minutes");
  EXPECT_EQ(cards[0]["icon"], nullptr);
  EXPECT_EQ(cards[1]["title"], "standup");
  EXPECT_EQ(cards[1]["body"], "Starts in 5 minutes, Room 4");
  std::string first = cards[0]["id"], second = cards[1]["id"];
  EXPECT_EQ(first.rfind("calendar-", 0), 0u);
  // "calendar-" is 9 characters long, so substr(9) leaves the number. Later cards get higher ones,
  // which keeps the ids distinct.
  EXPECT_LT(std::stoi(first.substr(9)), std::stoi(second.substr(9)));
  // The cached events stay after the failed polls.
  EXPECT_EQ(cached_events(host->app().state<Google>()).size(), 4u);
}

TEST_F(CalendarInApp, TheReminderLoopWaitsForAWakeOrTheNextWindow) {
  // Zero turns reminders off, so the loop starts with nothing to do even once an event is due.
  settings.calendar.reminder_minutes = 0;
  seed();
  answer_tokens();
  // Far longer than the test: only a wake or a window opening can end a wait.
  context->reminder_period = 1h;
  // A wall clock that runs, for the wait until a window opens.
  auto began = std::chrono::steady_clock::now();
  context->now_unix = [began] {
    return kNow + std::chrono::duration_cast<std::chrono::seconds>(
                      std::chrono::steady_clock::now() - began)
                      .count();
  };
  // "soon" is inside a 5-minute window from the start. The window of "far" opens at 7200 - 300 =
  // 6900 s, long after the test is over, so it must never be reminded.
  Json work = {timed("soon", utc_timestamp(kNow + 120)), timed("far", utc_timestamp(kNow + 7200))};
  route_calendars(work, Json::array());
  start();
  add_calendar_apply_step(host->app());
  auto& loops = *new boost::asio::io_context;  // never destroyed, as above
#if defined(__SANITIZE_ADDRESS__)
  __lsan_ignore_object(&loops);
#endif
  // The poll loop is not started here, so new events arrive only through refreshed(), at a moment
  // the test chooses.
  boost::asio::co_spawn(loops, calendar_reminder_loop(host->app(), context), boost::asio::detached);
  std::thread runner([&loops] {
    auto guard = boost::asio::make_work_guard(loops);
    loops.run();
  });
  auto titles_reminded = [&] {
    std::vector<std::string> out;
    for (const auto& card : delivered("nubo:notification"))
      out.push_back(card["title"].get<std::string>());
    return out;
  };
  // Replaces the served events and fetches them. It takes the full list, not an addition, so
  // callers append to work and pass all of it again.
  auto refreshed = [&](Json events) {
    route_calendars(std::move(events), Json::array());
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(refresh(), nullptr);
    (void)::testing::internal::GetCapturedStderr();
  };

  // Fetched with reminders off; turning them on is a wake.
  refreshed(work);
  // A changed copy, so that the new value reaches the app only through set_settings, as a change
  // by the user would.
  auto on = settings;
  on.calendar.reminder_minutes = 5;
  ASSERT_TRUE(set_settings(host->app(), host->app().state<SettingsStore>(), on));
  EXPECT_TRUE(eventually([&] { return titles_reminded().size() == 1; }));

  // The loop now waits for "far" (capped at the period); a refresh that brings an event due
  // wakes it.
  work.push_back(timed("added", utc_timestamp(kNow + 60)));
  // "added" starts 60 s after kNow and is due as soon as it is fetched. With a period of one hour,
  // a loop that wasn't woken would not remind of it in time.
  refreshed(work);
  EXPECT_TRUE(eventually([&] { return titles_reminded().size() == 2; }));

  // One whose window opens in about two seconds comes by the timer.
  uint64_t opening_at = context->now_unix() + 302;
  work.push_back(timed("opening", utc_timestamp(opening_at)));
  refreshed(work);
  EXPECT_TRUE(eventually([&] { return titles_reminded().size() == 3; }));
  // The card must not come before the window opens: at least opening_at - 300 has to be reached by
  // the time it is seen.
  EXPECT_GE(context->now_unix() + 300, opening_at);

  ASSERT_TRUE(host->call("settings", "google_disconnect"));
  loops.stop();
  runner.join();
  // In order of reminding, each once, although "soon" was in the list again at each later refresh;
  // "far" is absent.
  EXPECT_EQ(titles_reminded(), (std::vector<std::string>{"soon", "added", "opening"}));
  EXPECT_EQ(delivered("nubo:notification").back()["body"], "Starts in 5 minutes");
}

// Google hands out pages shorter than maxResults asks, even empty ones with a token.
Reply page(Json items, std::optional<std::string> next = std::nullopt) {
  Json body = {{"items", std::move(items)}};
  // The key is left out on a last page, and its absence is what ends the paging.
  if (next) body["nextPageToken"] = *next;
  return Reply::json(200, body.dump());
}

// Returns the value as it stands in the URL, still percent-encoded, or an empty string for a first
// page. If another parameter follows, the length is cut at its "&": in "pageToken=p3&x=1" that is
// 12 - 0 - 10 = 2, giving "p3". With none after it, find gives npos, the length becomes huge and
// substr stops at the end of the string.
std::string page_token(const RecordedRequest& r) {
  const std::string key = "pageToken=";
  auto q = r.query();
  auto at = q.find(key);
  return at == std::string::npos ? ""
                                 : q.substr(at + key.size(), q.find('&', at) - at - key.size());
}

TEST_F(CalendarInApp, EveryPageIsFollowedWithinBounds) {
  seed();
  answer_tokens();
  // The team calendar is on the list's second page; the work calendar's events come in three
  // pages, the middle one empty.
  google.route("GET", "/calendar/v3/users/me/calendarList", [](const RecordedRequest& r) {
    // The first page holds the work calendar and the hidden one, the second "refusing" and "team".
    // Stopping after one page would lose both of the latter.
    Json list = calendar_list();
    if (page_token(r).empty()) return page({list["items"][0], list["items"][1]}, "L2");
    return page({list["items"][2], list["items"][3]});
  });
  google.route("GET", "/calendar/v3/calendars/me%40example.com/events",
               [](const RecordedRequest& r) {
                 std::string at = page_token(r);
                 // The token contains a plus sign, which a query would read as a space if it were
                 // sent as it is.
                 if (at.empty()) return page({timed("one", "2026-12-14T10:00:00Z")}, "p+2");
                 // Matches only if the client encoded the plus. Otherwise the request would fall
                 // through to the last page and the calendar would be asked twice instead of three
                 // times. The empty page must not be taken for the end.
                 if (at == "p%2B2") return page(Json::array(), "p3");
                 return page({timed("three", "2026-12-16T10:00:00Z")});
               });
  // Servers that always offer another page: one with more events than are kept, one with none.
  auto served = std::make_shared<std::atomic<int>>(0);
  google.route("GET", "/calendar/v3/calendars/refusing%40group.example/events",
               [served](const RecordedRequest&) {
                 // This route replaces the usual 403, so "refusing" delivers events in this test.
                 Json items = Json::array();
                 for (int i = 0; i < 30; ++i)
                   items.push_back(timed("flood", "2026-12-20T10:00:00Z"));
                 // The counter is shared by both endless calendars, so a token never repeats and
                 // the client can't stop merely because it has seen one before.
                 return page(items, "f" + std::to_string(++*served));
               });
  google.route("GET", "/calendar/v3/calendars/team%40group.example/events",
               [served](const RecordedRequest& r) {
                 std::string next = "t" + std::to_string(++*served);
                 if (page_token(r).empty())
                   return page({timed("team", "2026-12-15T10:00:00Z")}, next);
                 return page(Json::array(), next);
               });
  start();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(refresh(), nullptr);
  (void)::testing::internal::GetCapturedStderr();

  EXPECT_EQ(google.hits("GET", "/calendar/v3/users/me/calendarList"), 2u);
  EXPECT_EQ(google.hits("GET", "/calendar/v3/calendars/me%40example.com/events"), 3u);
  // After its first page this calendar adds no events, so an event cap can't end the paging; only
  // the page bound does.
  EXPECT_EQ(google.hits("GET", "/calendar/v3/calendars/team%40group.example/events"), kMaxPages);
  // 30 events a page: kept up to the calendar's cap, which ends the paging, never past the bound.
  size_t flood_pages = google.hits("GET", "/calendar/v3/calendars/refusing%40group.example/events");
  EXPECT_LE(flood_pages, kMaxPages);
  // Adding 29 rounds the division up: a cap of 100 events at 30 a page would take 129 / 30 = 4
  // pages. The page bound applies if it is lower.
  EXPECT_EQ(flood_pages, std::min(kMaxPages, (kMaxEventsPerCalendar + 29) / 30));
  for (const auto& r : google.requests()) {
    if (r.path() == "/calendar/v3/calendars/me%40example.com/events" && !page_token(r).empty()) {
      // Later pages must repeat the original query in full, with the page token added at its end.
      EXPECT_EQ(r.target.rfind(std::string(r.path()) + "?" + kEventsQuery + "&pageToken=", 0), 0u)
          << r.target;
    }
  }

  auto list = *host->call("nubo", "calendar_events");
  auto names = titles(list);
  EXPECT_EQ(std::count(names.begin(), names.end(), "flood"),
            static_cast<long>(std::min(kMaxPages * 30, kMaxEventsPerCalendar)));
  // The flood is taken out so that the rest can be checked for order: events of two calendars,
  // merged by start.
  names.erase(std::remove(names.begin(), names.end(), "flood"), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"one", "team", "three"}));
}

TEST_F(CalendarInApp, EventsAreCappedInAll) {
  seed();
  answer_tokens();
  Json many = Json::array();
  for (int i = 0; i < 300; ++i)
    many.push_back(timed("e" + std::to_string(i), utc_timestamp(kNow + 3600 + i * 60)));
  google.route("GET", "/calendar/v3/users/me/calendarList",
               Reply::json(200, calendar_list().dump()));
  // The wildcard also covers "refusing", so three calendars serve the same 300 events, 900 in all,
  // which is more than are kept.
  google.route("GET", "/calendar/v3/calendars/*", Reply::json(200, Json{{"items", many}}.dump()));
  start();
  EXPECT_EQ(refresh(), nullptr);
  auto list = *host->call("nubo", "calendar_events");
  EXPECT_EQ(list.size(), kMaxEvents);
  // The earliest are kept: each calendar's first events, merged in start order.
  EXPECT_EQ(list[0]["title"], "e0");
  // Each title occurs three times in the merged list, so e166 takes positions 498 to 500. A list
  // that let one calendar crowd out the others would end on a different title.
  EXPECT_EQ(list[kMaxEvents - 1]["title"], "e166");
}

TEST_F(CalendarInApp, ARejectedAccessTokenIsRenewedOnceAndTheFetchGoesOn) {
  seed();
  // Numbers the tokens, so that a request's header shows which renewal it came from.
  std::atomic<int> issued{0};
  google.route("POST", "/token", [&](const RecordedRequest&) {
    return Reply::json(
        200, Json{{"access_token", "at-" + std::to_string(++issued)}, {"expires_in", 3600}}.dump());
  });
  route_calendars({timed("standup", "2026-12-15T09:00:00+01:00")}, Json::array());
  // Google's answer to a token it no longer takes (revoked, or its server clock ahead).
  const std::string invalid =
      R"({"error":{"code":401,"message":"Invalid Credentials","errors":[{"domain":"global",)"
      R"("reason":"authError","message":"Invalid Credentials","locationType":"header",)"
      R"("location":"Authorization"}],"status":"UNAUTHENTICATED"}})";
  // Makes the calendar list take one token and refuse others with 401. Only the list checks it;
  // the events routes answer any token.
  auto accept = [&](std::string token) {
    google.route("GET", "/calendar/v3/users/me/calendarList", [=](const RecordedRequest& r) {
      if (r.header("Authorization") != "Bearer " + token) return Reply::json(401, invalid);
      return Reply::json(200, calendar_list().dump());
    });
  };
  // The first token issued is at-1, so the list refuses it although its life has barely begun. The
  // refresh has to renew to at-2 and repeat the list request.
  accept("at-2");
  start();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(refresh(), nullptr);
  (void)::testing::internal::GetCapturedStderr();
  EXPECT_EQ(issued.load(), 2);
  EXPECT_EQ(titles(*host->call("nubo", "calendar_events")), std::vector<std::string>{"standup"});
  EXPECT_EQ(google_status()["error"], nullptr);
  for (const auto& r : google.requests()) {
    // The events routes would have taken the old token as well, so the header is checked here. The
    // trailing slash keeps the calendarList path out of the match.
    if (r.path().starts_with("/calendar/v3/calendars/")) {
      EXPECT_EQ(r.header("Authorization"), "Bearer at-2");
    }
  }

  // A renewed token refused again is the fetch's failure; the account stays.
  accept("never");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(refresh(), nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "tovalo: calendar: Google Calendar: Invalid Credentials\n");
  // The refresh starts with at-2, is refused, renews once to at-3 and is refused again. A fourth
  // token would mean that it keeps renewing for as long as it is refused.
  EXPECT_EQ(issued.load(), 3);
  EXPECT_EQ(google_status()["connected"], true);
  EXPECT_EQ(stored(), kSeeded);
}

TEST_F(CalendarInApp, RateLimitsAndServerFaultsAreRetriedWithABoundedBackoff) {
  seed();
  answer_tokens();
  route_calendars({timed("standup", "2026-12-15T09:00:00+01:00")}, Json::array());
  // Builds Google's error form. The status alone doesn't decide about a retry: a 403 is retried
  // for a rate-limit reason in errors and not for "forbidden".
  auto refusal = [](int status, const char* reason) {
    return Reply::json(status,
                       Json{{"error",
                             {{"code", status},
                              {"message", std::string("Refused: ") + reason},
                              {"errors", {{{"domain", "usageLimits"}, {"reason", reason}}}}}}}
                           .dump());
  };
  auto with_retry_after = [](Reply r, std::string value) {
    r.headers.emplace_back("Retry-After", std::move(value));
    return r;
  };
  // The asked column is refusals plus the one request that succeeds, so two refusals give 3. When
  // the refusals never end it is one request plus kMaxRetries, or just 1 where no retry is
  // allowed. The date in the fourth case lies 1 s after the fixed clock, hence its wait of 1000
  // ms.
  const struct {
    const char* what;
    Reply refusal;
    int refusals;  // answered before the list, or -1: always
    size_t asked;  // requests of the list in all
    bool fetched;  // the events came in the end
    std::chrono::milliseconds at_least{0};
  } cases[] = {
      {"403 rateLimitExceeded", refusal(403, "rateLimitExceeded"), 2, 3, true},
      {"403 userRateLimitExceeded", refusal(403, "userRateLimitExceeded"), 1, 2, true},
      {"429 with Retry-After in seconds", with_retry_after(refusal(429, "rateLimitExceeded"), "1"),
       1, 2, true, 1000ms},
      {"503 with Retry-After as a date",
       with_retry_after(Reply::text(503, "busy"), "Mon, 14 Dec 2026 09:05:01 GMT"), 1, 2, true,
       1000ms},
      {"500 for ever", Reply::text(500, "down"), -1, size_t(kMaxRetries) + 1, false},
      {"403 for no rate limit", refusal(403, "forbidden"), -1, 1, false},
      {"Retry-After beyond the limit", with_retry_after(Reply::text(503, "later"), "3600"), -1, 1,
       false},
  };
  start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Owned jointly with the route, which stays installed after this round of the loop has ended.
    auto refusals = std::make_shared<std::atomic<int>>(c.refusals);
    google.route("GET", "/calendar/v3/users/me/calendarList",
                 [refusals, reply = c.refusal](const RecordedRequest&) {
                   // Counts down to 0 and then lets the list through. Starting from -1 it moves
                   // away from 0, so the refusals don't end.
                   if (refusals->load() != 0) {
                     refusals->fetch_sub(1);
                     return reply;
                   }
                   return Reply::json(200, calendar_list().dump());
                 });
    // Hits add up over the cases, so each one is measured as a difference.
    size_t before = google.hits("GET", "/calendar/v3/users/me/calendarList");
    {
      // The cache is emptied under its lock before each case. Failures keep cached events, so
      // without this an earlier "standup" would pass for a successful fetch.
      std::lock_guard lock(host->app().state<Google>().mutex);
      host->app().state<Google>().upcoming.clear();
    }
    auto began = std::chrono::steady_clock::now();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(refresh(), nullptr);
    (void)::testing::internal::GetCapturedStderr();
    // Only a lower bound: it shows that Retry-After was honored, while a slow machine may take
    // longer.
    EXPECT_GE(std::chrono::steady_clock::now() - began, c.at_least);
    EXPECT_EQ(google.hits("GET", "/calendar/v3/users/me/calendarList") - before, c.asked);
    EXPECT_EQ(cached_events(host->app().state<Google>()).size(), c.fetched ? 1u : 0u);
    EXPECT_EQ(google_status()["error"].is_null(), c.fetched) << google_status();
  }
}

TEST_F(CalendarInApp, AFetchInFlightAcrossADisconnectShowsNothing) {
  seed();
  answer_tokens();
  // 120 s ahead and so inside the reminder window: if the fetch stored it after all, the reminder
  // pass below would produce a card.
  route_calendars({timed("soon", "2026-12-14T09:07:00Z")}, Json::array());
  Reply slow;
  slow.headers = {{"Content-Type", "application/json"}};
  // The list is closed only 400 ms after its event was sent, which leaves time to disconnect while
  // the answer is half read.
  slow.chunks = {{R"({"items":[)" + timed("soon", "2026-12-14T09:07:00Z").dump()}, {"]}", 400ms}};
  google.route("GET", "/calendar/v3/calendars/me%40example.com/events", slow);
  start();
  ::testing::internal::CaptureStderr();
  std::thread fetch([&] { EXPECT_EQ(refresh(), nullptr); });
  // Waits until the events have been asked for; disconnecting earlier would end the fetch at an
  // easier point.
  ASSERT_TRUE(eventually([&] {
    return google.hits("GET", "/calendar/v3/calendars/me%40example.com/events") > 0;
  })) << "the fetch never reached the events";
  ASSERT_TRUE(host->call("settings", "google_disconnect"));
  fetch.join();
  (void)::testing::internal::GetCapturedStderr();

  EXPECT_EQ(*host->call("nubo", "calendar_events"), Json::array());
  EXPECT_TRUE(cached_events(host->app().state<Google>()).empty());
  EXPECT_EQ(delivered("nubo:calendar").back(), Json::array());
  (void)remind_due_events(host->app(), kNow, context->reminder_period);
  EXPECT_TRUE(delivered("nubo:notification").empty());
  // The abandoned fetch is not a failure to show: the user signed out on purpose.
  EXPECT_EQ(google_status()["error"], nullptr);
}

// The old account's renewal is answered only once a disconnect and a new sign-in are through.
void CalendarInApp::renew_across_a_new_sign_in(Reply old_answer) {
  google.route("POST", "/token", [old_answer](const RecordedRequest& r) {
    // Tells the two uses of the token endpoint apart. The new sign-in's code exchange is answered
    // at once, while a renewal is held for 600 ms and then gets the old account's answer.
    if (r.body.find("grant_type=authorization_code") != std::string::npos)
      return Reply::json(200,
                         R"({"access_token":"at-new","expires_in":3600,"refresh_token":"rt-new"})");
    std::this_thread::sleep_for(600ms);
    return old_answer;
  });
  ::testing::internal::CaptureStderr();
  std::thread fetch([&] { (void)refresh(); });
  // No access token is held yet, so the first request is the old account's renewal. Disconnecting
  // before it has started would leave nothing in flight to test.
  ASSERT_TRUE(google.wait_for_requests(1)) << "the old account's renewal never started";
  ASSERT_TRUE(host->call("settings", "google_disconnect"));
  ASSERT_TRUE(host->call("settings", "google_connect"));
  // The old answer has been handled once this returns, so the checks below see its effect, if it
  // had one.
  fetch.join();
  (void)::testing::internal::GetCapturedStderr();

  auto status = google_status();
  EXPECT_EQ(status["connected"], true);
  EXPECT_EQ(status["error"], nullptr);
  EXPECT_NE(stored().find(R"("refresh_token":"rt-new")"), std::string::npos) << stored();
  auto& g = host->app().state<Google>();
  std::lock_guard lock(g.mutex);
  // The new sign-in's token must still be in place; the late answer may neither replace it nor
  // clear it.
  EXPECT_EQ(g.access_token, "at-new");
}

// For the account it belongs to, "invalid_grant" removes the sign-in. Here it arrives when another
// account has taken its place, and that one must stay connected without an error.
TEST_F(CalendarInApp, AnOldAccountsRefusedRenewalDoesNotSignTheNextOneOut) {
  seed();
  route_calendars(Json::array(), Json::array());
  start();
  renew_across_a_new_sign_in(Reply::json(
      400, R"({"error":"invalid_grant","error_description":"Token has been revoked."})"));
}

// The opposite case: the late answer is a success. Storing at-old would make the new account's
// requests run with the previous account's access.
TEST_F(CalendarInApp, AnOldAccountsRenewedTokenIsNotGivenToTheNextOne) {
  seed();
  route_calendars(Json::array(), Json::array());
  start();
  renew_across_a_new_sign_in(Reply::json(200, R"({"access_token":"at-old","expires_in":3600})"));
}

}  // namespace
}  // namespace tovalo::accounts
