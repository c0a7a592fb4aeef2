/*
 * Plays Google's sign-in and Calendar endpoints with fixed tokens and with events placed relative
 * to the current time. The consent redirect leads to the token endpoint, whose access token the
 * calendar routes then demand. No state is kept between requests: page tokens and credentials are
 * compared with constants, so requests may come in any order and be repeated.
 */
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

// The trailing Z is literal text, true only because gmtime_r breaks the time down in UTC. Time 0
// gives 1970-01-01T00:00:00Z.
std::string utc(std::time_t t) {
  char buf[32];
  std::tm tm{};
  gmtime_r(&t, &tm);
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// All-day events carry a bare date with no zone, so it is taken in the machine's local time; a UTC
// date could be a day off near midnight.
std::string local_date(std::time_t t) {
  char buf[16];
  std::tm tm{};
  localtime_r(&t, &tm);
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

// A request without the header compares unequal as well, so it is refused like one with a wrong
// token.
bool authorised(const RecordedRequest& r) {
  return r.header("Authorization") == std::optional<std::string>("Bearer fake-access");
}

// Google's answer to a missing, expired or unknown access token.
Reply unauthorised() {
  Reply reply = Reply::json(
      401, R"({"error":{"code":401,"message":"Request had invalid authentication credentials.",)"
           R"("errors":[{"message":"Invalid Credentials","domain":"global","reason":"authError",)"
           R"("location":"Authorization","locationType":"header"}],"status":"UNAUTHENTICATED"}})");
  reply.headers.emplace_back("WWW-Authenticate", R"(Bearer realm="https://accounts.google.com/")");
  return reply;
}

}  // namespace

void serve_google(testing::FakeHttpServer& server) {
  // The state is handed back unchanged so that the client can match the callback to its own
  // request. The redirect address is taken from the query as it stands.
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
    // Only a refresh with an unknown token is turned down; the authorization code itself is not
    // compared with the one handed out above.
    if (form_value(r.body, "grant_type") == "refresh_token" &&
        form_value(r.body, "refresh_token") != "fake-refresh")
      return Reply::json(400, R"({"error":"invalid_grant","error_description":"Bad Request"})");
    Json answer = {{"access_token", "fake-access"}, {"expires_in", 3600}};
    // A refresh answer carries no new refresh token, so the client has to keep the one from its
    // first exchange.
    if (form_value(r.body, "grant_type") == "authorization_code") {
      answer["refresh_token"] = "fake-refresh";
      // The ID token ends in a dot with nothing after it: its signature part is empty.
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
  // Both listings hand out short pages, as Google documents they may whatever maxResults asks
  // (even an empty page with a nextPageToken): the team calendar is on the calendar list's
  // second page, and its stand-up, four minutes ahead and so within the default reminder time,
  // on the second page of its events.
  server.route("GET", "/calendar/v3/users/me/calendarList", [](const RecordedRequest& r) {
    // The check comes before the log line, so a refused request prints nothing.
    if (!authorised(r)) return unauthorised();
    std::string page = form_value(r.query(), "pageToken");
    log_line("calendar list page=" + (page.empty() ? std::string("1") : page));
    if (page.empty())
      return Reply::json(200, R"({"kind":"calendar#calendarList","nextPageToken":"2","items":[)"
                              R"({"id":"you@example.com","summary":"Fake calendar",)"
                              R"("primary":true,"selected":true,"backgroundColor":"#4285f4"}]})");
    // Any non-empty page token lands here, and the absence of nextPageToken ends the listing. The
    // last calendar has no selected field, which marks it as not chosen.
    return Reply::json(200, R"({"kind":"calendar#calendarList","items":[)"
                            R"({"id":"team@example.com","summary":"Team","selected":true,)"
                            R"("backgroundColor":"#e0218a"},)"
                            R"({"id":"hidden@example.com","summary":"Hidden",)"
                            R"("backgroundColor":"#00ff00"}]})");
  });
  server.route("GET", "/calendar/v3/calendars/*", [](const RecordedRequest& r) {
    if (!authorised(r)) return unauthorised();
    std::string path = r.path();
    std::string page = form_value(r.query(), "pageToken");
    log_line("calendar " + path + " page=" + (page.empty() ? std::string("1") : page));
    std::time_t now = std::time(nullptr);
    // Each event lasts 1800 seconds: with 240 ahead it starts at now + 240 and ends at now + 2040.
    // The time is taken anew for each request, so events keep their distance however long the
    // server runs.
    auto event = [now](const char* id, const char* title, const char* room, long ahead) {
      return Json{{"id", id},
                  {"summary", title},
                  {"location", room},
                  {"start", {{"dateTime", utc(now + ahead)}}},
                  {"end", {{"dateTime", utc(now + ahead + 1800)}}},
                  {"htmlLink", std::string("https://calendar.example/") + id}};
    };
    // The items start as an empty array rather than null, so a page without events still lists
    // them as [].
    Json answer = {{"kind", "calendar#events"}, {"items", Json::array()}};
    Json& items = answer["items"];
    // The path is matched in its percent-encoded form; a plain @ in the calendar id would fall
    // through to the last branch.
    if (path.find("/you%40example.com/") != std::string::npos) {
      // An all-day offsite three days ahead: the list puts it first, but it is not up next.
      items.push_back({{"id", "e0"},
                       {"summary", "Fake offsite"},
                       {"start", {{"date", local_date(now + 3 * 86400)}}},
                       {"end", {{"date", local_date(now + 4 * 86400)}}}});
      items.push_back(event("e1", "Fake planning", "Room 7", 7200));
    } else if (path.find("/team%40example.com/") != std::string::npos) {
      if (page.empty())
        answer["nextPageToken"] = "2";
      else
        items.push_back(event("e2", "Fake stand-up", "Room 4", 240));
    } else {
      // At 60 seconds ahead this would come before the stand-up at 240, so a client that wrongly
      // fetches an unselected calendar shows it as the next event.
      items.push_back(event("e3", "Hidden event", "Nowhere", 60));
    }
    return Reply::json(200, answer.dump());
  });
}

}  // namespace tovalo::fakes
