// Canned Google answers on one loopback port, for trying a build whose Google origins point
// here: a consent page that agrees at once, the token and revoke endpoints, and calendars
// with an event four minutes and one two hours ahead. The e2e tests run it; by hand:
//   fake_accounts [port, default 8765]
// then configure the build with the three origins it prints.

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <string>

#include "fake_http_server.hpp"
#include "framework/result.hpp"
#include "net/form.hpp"
#include "net/random.hpp"

using tovalo::testing::FakeHttpServer;
using tovalo::testing::RecordedRequest;
using tovalo::testing::Reply;
using Json = framework::Json;

namespace {

std::string query_value(const std::string& query, const std::string& name) {
  size_t start = 0;
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    std::string piece = query.substr(start, end - start);
    auto eq = piece.find('=');
    if (tovalo::http::form_decode(piece.substr(0, eq)).value_or("") == name)
      return eq == std::string::npos ? ""
                                     : tovalo::http::form_decode(piece.substr(eq + 1)).value_or("");
    start = end + 1;
  }
  return {};
}

std::string utc(std::time_t t) {
  char buf[32];
  std::tm tm{};
  gmtime_r(&t, &tm);
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  uint16_t port = argc > 1 ? static_cast<uint16_t>(std::stoi(argv[1])) : 8765;
  FakeHttpServer server(port);

  server.route("GET", "/o/oauth2/v2/auth", [](const RecordedRequest& r) {
    std::string query = r.query();
    Reply reply = Reply::text(302, "");
    reply.headers.emplace_back(
        "Location", query_value(query, "redirect_uri") + "?" +
                        tovalo::http::form_encode(tovalo::http::FormPairs{
                            {"state", query_value(query, "state")}, {"code", "fake-code"}}));
    return reply;
  });
  server.route("POST", "/token", [](const RecordedRequest& r) {
    std::printf("token %s\n", query_value(r.body, "grant_type").c_str());
    std::fflush(stdout);
    Json answer = {{"access_token", "fake-access"}, {"expires_in", 3600}};
    if (query_value(r.body, "grant_type") == "authorization_code") {
      answer["refresh_token"] = "fake-refresh";
      answer["id_token"] = "eyJhbGciOiJub25lIn0." +
                           tovalo::http::base64url_encode(R"({"email":"you@example.com"})") + ".";
    }
    return Reply::json(200, answer.dump());
  });
  server.route("POST", "/revoke", [](const RecordedRequest& r) {
    // The tokens here are the fake's own, so the revoke can be shown.
    std::printf("revoke %s\n", r.body.c_str());
    std::fflush(stdout);
    return Reply::text(200, "");
  });
  // Two calendars shown (the primary and a selected one) and one the user has not selected,
  // whose events must never be asked for. The soonest event, four minutes ahead, is on the
  // selected one: within the default reminder time, so its "Calendar" card comes at once.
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
    std::printf("calendar %s\n", path.c_str());
    std::fflush(stdout);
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

  std::string origin = server.origin();
  std::printf(
      "fake accounts on %s; configure with\n  -DTOVALO_GOOGLE_ACCOUNTS_ORIGIN=%s "
      "-DTOVALO_GOOGLE_OAUTH_ORIGIN=%s -DTOVALO_GOOGLE_API_ORIGIN=%s "
      "-DTOVALO_GOOGLE_CLIENT_ID=fake-client\n",
      origin.c_str(), origin.c_str(), origin.c_str(), origin.c_str());
  std::fflush(stdout);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  int sig = 0;
  sigwait(&set, &sig);
  return 0;
}
