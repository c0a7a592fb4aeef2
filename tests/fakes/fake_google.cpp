#include <ctime>
#include <string>

#include "fake_answers.hpp"
#include "framework/result.hpp"
#include "net/form.hpp"
#include "net/random.hpp"

namespace tovalo::fakes {

using testing::RecordedRequest;
using testing::Reply;
using Json = framework::Json;

namespace {

std::string utc(std::time_t t) {
  char buf[32];
  std::tm tm{};
  gmtime_r(&t, &tm);
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

}  // namespace

void serve_google(testing::FakeHttpServer& server) {
  server.route("GET", "/o/oauth2/v2/auth", [](const RecordedRequest& r) {
    std::string query = r.query();
    Reply reply = Reply::text(302, "");
    reply.headers.emplace_back(
        "Location", form_value(query, "redirect_uri") + "?" +
                        http::form_encode(http::FormPairs{{"state", form_value(query, "state")},
                                                          {"code", "fake-code"}}));
    return reply;
  });
  server.route("POST", "/token", [](const RecordedRequest& r) {
    log_line("token " + form_value(r.body, "grant_type"));
    Json answer = {{"access_token", "fake-access"}, {"expires_in", 3600}};
    if (form_value(r.body, "grant_type") == "authorization_code") {
      answer["refresh_token"] = "fake-refresh";
      answer["id_token"] =
          "eyJhbGciOiJub25lIn0." + http::base64url_encode(R"({"email":"you@example.com"})") + ".";
    }
    return Reply::json(200, answer.dump());
  });
  server.route("POST", "/revoke", [](const RecordedRequest& r) {
    // The tokens here are the fake's own, so the revoke can be shown.
    log_line("revoke " + r.body);
    return Reply::text(200, "");
  });
  // The soonest event, four minutes ahead, is on the selected calendar: within the default
  // reminder time, so its "Calendar" card comes at once.
  server.route("GET", "/calendar/v3/users/me/calendarList",
               Reply::json(200, R"({"items":[)"
                                R"({"id":"you@example.com","summary":"Fake calendar",)"
                                R"("primary":true,"backgroundColor":"#4285f4"},)"
                                R"({"id":"team@example.com","summary":"Team","selected":true,)"
                                R"("backgroundColor":"#e0218a"},)"
                                R"({"id":"hidden@example.com","summary":"Hidden",)"
                                R"("backgroundColor":"#00ff00"}]})"));
  server.route("GET", "/calendar/v3/calendars/*", [](const RecordedRequest& r) {
    std::string path = r.path();
    log_line("calendar " + path);
    std::time_t now = std::time(nullptr);
    auto event = [now](const char* id, const char* title, const char* room, long ahead) {
      return Json{{"id", id},
                  {"summary", title},
                  {"location", room},
                  {"start", {{"dateTime", utc(now + ahead)}}},
                  {"end", {{"dateTime", utc(now + ahead + 1800)}}},
                  {"htmlLink", std::string("https://calendar.example/") + id}};
    };
    Json items = Json::array();
    if (path.find("/you%40example.com/") != std::string::npos)
      items.push_back(event("e1", "Fake planning", "Room 7", 7200));
    else if (path.find("/team%40example.com/") != std::string::npos)
      items.push_back(event("e2", "Fake stand-up", "Room 4", 240));
    else
      items.push_back(event("e3", "Hidden event", "Nowhere", 60));
    return Reply::json(200, Json{{"items", items}}.dump());
  });
}

}  // namespace tovalo::fakes
