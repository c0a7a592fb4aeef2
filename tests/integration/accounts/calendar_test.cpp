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
#include "headless_app.hpp"
#include "settings/store.hpp"
#include "temp_dir.hpp"

namespace tovalo::accounts {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::FakeHttpServer;
using testing::HeadlessApp;
using testing::Reply;

constexpr uint64_t kNow = 1797239100;  // 2026-12-14T09:05:00Z
const char kEventsQuery[] =
    "timeMin=2026-12-14T09%3A05%3A00Z&timeMax=2026-12-28T09%3A05%3A00Z&singleEvents=true&"
    "orderBy=startTime&maxResults=50";
const char kSeeded[] =
    R"({"google":{"refresh_token":"rt-1","client_id":"client-1","email":"me@example.com"},)"
    R"("chatgpt":{"client_id":null,"host_id":"urn:uuid:00000000-0000-4000-8000-000000000000",)"
    R"("email":null,"refresh_token":null,"access_token":null,"expires_at":0,"scopes":[]}})";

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

Json timed(const std::string& id, const std::string& start, std::optional<std::string> where = {}) {
  Json e = {{"id", id}, {"summary", id}, {"status", "confirmed"}, {"start", {{"dateTime", start}}}};
  if (where) e["location"] = *where;
  return e;
}

class CalendarInApp : public ::testing::Test {
 protected:
  testing::TempDir tmp;
  FakeHttpServer google;
  std::shared_ptr<platform::FakeDataProtection> protector =
      std::make_shared<platform::FakeDataProtection>();
  std::atomic<uint64_t> now{kNow};
  std::shared_ptr<AccountsContext> context = make_context();
  Settings settings = default_settings();
  std::unique_ptr<HeadlessApp> host;

  std::shared_ptr<AccountsContext> make_context() {
    auto c = std::make_shared<AccountsContext>();
    c->google.oauth_origin = google.origin();
    c->google.api_origin = google.origin();
    c->google.default_client_id = "client-1";
    c->google.default_client_secret = "secret-1";
    c->now_unix = [this] { return now.load(); };
    c->http.total_timeout = 2s;
    return c;
  }

  void seed() {
    std::filesystem::create_directories(tmp.path());
    std::ofstream(tmp.path() / "accounts.bin", std::ios::binary) << *protector->protect(kSeeded);
  }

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

  void answer_tokens(uint64_t expires_in = 3600) {
    google.route(
        "POST", "/token",
        Reply::json(200, Json{{"access_token", "at-1"}, {"expires_in", expires_in}}.dump()));
  }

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

  Json google_status() {
    return host->call("settings", "accounts_status").value_or(Json("no reply"))["google"];
  }

  std::string stored() { return testing::read_vault(tmp.path() / "accounts.bin", *protector); }

  Json refresh() {
    auto reply = host->call("settings", "calendar_refresh");
    return reply ? *reply : Json("error: " + reply.error());
  }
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
  EXPECT_EQ(err, "tovalo: calendar refusing@group.example: Google Calendar: Not allowed here\n");

  auto requests = google.requests();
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
  for (size_t i = 1; i < requests.size(); ++i)
    EXPECT_EQ(requests[i].header("Authorization"), "Bearer at-1");

  auto list = host->call("nubo", "calendar_events");
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ(titles(*list), (std::vector<std::string>{"party", "retro", "review", "standup"}));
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
  ASSERT_EQ(refresh(), nullptr);
  (void)::testing::internal::GetCapturedStderr();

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
    EXPECT_EQ(err.rfind("tovalo: calendar: " + c.error, 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    auto status = google_status();
    EXPECT_EQ(status["connected"], true);
    EXPECT_EQ(status["busy"], false);
    EXPECT_EQ(status["error"].get<std::string>().rfind(c.error, 0), 0u);
    EXPECT_EQ(titles(*host->call("nubo", "calendar_events")), std::vector<std::string>{"standup"});
    EXPECT_EQ(stored(), kSeeded);
  }
  google.release();
}

TEST_F(CalendarInApp, OverlappingRefreshesShareOneRenewal) {
  seed();
  Reply slow;
  slow.headers = {{"Content-Type", "application/json"}};
  slow.chunks = {{R"({"access_token":"at-1",)", 0ms}, {R"("expires_in":3600})", 300ms}};
  google.route("POST", "/token", slow);
  route_calendars(Json::array(), Json::array());
  start();
  ::testing::internal::CaptureStderr();
  std::thread other([&] { EXPECT_EQ(refresh(), nullptr); });
  EXPECT_EQ(refresh(), nullptr);
  other.join();
  (void)::testing::internal::GetCapturedStderr();
  EXPECT_EQ(google.hits("POST", "/token"), 1u);
  EXPECT_EQ(google.hits("GET", "/calendar/v3/users/me/calendarList"), 2u);
}

TEST_F(CalendarInApp, ARenewalForAnotherClientSendsTheStoredIdWithoutASecret) {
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
  EXPECT_EQ(delivered("nubo:calendar").back(), Json::array());
  EXPECT_EQ(*host->call("nubo", "calendar_events"), Json::array());
  EXPECT_EQ(stored(), R"({"chatgpt":)" + Json::parse(kSeeded)["chatgpt"].dump() + "}");

  // Without an account a refresh asks nothing and emits nothing.
  size_t asked = google.requests().size();
  size_t sent = delivered("accounts:changed").size();
  EXPECT_EQ(refresh(), nullptr);
  EXPECT_EQ(google.requests().size(), asked);
  EXPECT_EQ(delivered("accounts:changed").size(), sent);
}

TEST_F(CalendarInApp, TheCalendarSettingOffKeepsTheListFromTheBar) {
  settings.calendar.enabled = false;
  seed();
  answer_tokens();
  route_calendars({timed("standup", "2026-12-15T09:00:00+01:00")}, Json::array());
  start();
  EXPECT_EQ(refresh(), nullptr);
  EXPECT_TRUE(delivered("nubo:calendar").empty());
  EXPECT_EQ(*host->call("nubo", "calendar_events"), Json::array());
  EXPECT_EQ(cached_events(host->app().state<Google>()).size(), 1u);  // still cached
  remind_due_events(host->app(), kNow);
  EXPECT_TRUE(delivered("nubo:notification").empty());

  // The apply step re-sends what the setting allows.
  add_calendar_apply_step(host->app());
  auto steps = host->app().state<SettingsStore>().apply_steps();
  ASSERT_EQ(steps.size(), 1u);
  ASSERT_EQ(steps[0].first, ApplyStep::calendar);
  ASSERT_TRUE(steps[0].second(host->app(), settings));
  settings.calendar.enabled = true;
  ASSERT_TRUE(steps[0].second(host->app(), settings));
  auto sent = delivered("nubo:calendar");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], Json::array());
  EXPECT_EQ(titles(sent[1]), std::vector<std::string>{"standup"});
}

TEST_F(CalendarInApp, TheLoopsFillTheBarKeepPollingAndRemindOnce) {
  seed();
  answer_tokens();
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
    auto guard = boost::asio::make_work_guard(loops);
    loops.run();
  });
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(eventually([&] { return !delivered("nubo:calendar").empty(); }, 1s));
  EXPECT_TRUE(eventually([&] { return delivered("nubo:notification").size() >= 2; }, 2s));
  // A failing calendar list doesn't end the poll loop.
  google.route("GET", "/calendar/v3/users/me/calendarList", Reply::text(500, "no"));
  size_t polls = google.hits("GET", "/calendar/v3/users/me/calendarList");
  EXPECT_TRUE(eventually(
      [&] { return google.hits("GET", "/calendar/v3/users/me/calendarList") >= polls + 3; }, 2s));
  loops.stop();
  runner.join();
  (void)::testing::internal::GetCapturedStderr();

  auto cards = delivered("nubo:notification");
  ASSERT_EQ(cards.size(), 2u);  // each once, however many passes ran
  EXPECT_EQ(cards[0]["app"], "Calendar");
  EXPECT_EQ(cards[0]["title"], "retro");
  EXPECT_EQ(cards[0]["body"], "Starts in 2 minutes");
  EXPECT_EQ(cards[0]["icon"], nullptr);
  EXPECT_EQ(cards[1]["title"], "standup");
  EXPECT_EQ(cards[1]["body"], "Starts in 5 minutes, Room 4");
  std::string first = cards[0]["id"], second = cards[1]["id"];
  EXPECT_EQ(first.rfind("calendar-", 0), 0u);
  EXPECT_LT(std::stoi(first.substr(9)), std::stoi(second.substr(9)));
  // The cached events stay after the failed polls.
  EXPECT_EQ(cached_events(host->app().state<Google>()).size(), 4u);
}

}  // namespace
}  // namespace tovalo::accounts
