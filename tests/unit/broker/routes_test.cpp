// The guard against browsers and rebinding, the two routes, and the bearer-token check.

#include "broker/routes.hpp"

#include <gtest/gtest.h>

#include "broker/broker.hpp"

namespace tovalo::broker {
namespace {

// The body stays empty, as the routing cases vary only method, path and headers.
HttpRequest request(std::string method, std::string path, std::vector<http::Header> headers) {
  return {std::move(method), std::move(path), std::move(headers), ""};
}

// Each forbidden case asks for a method and path that would be served with a good Host, so the
// headers alone cause the refusal. Each not_found case has a good Host and no Origin, so there it
// is the method or path. Header names match in any case, but the Host value must match exactly,
// port included. A good second Host does not rescue a bad first one, and an Origin refuses by its
// presence, even when empty.
TEST(Routes, HostAndOriginGuardComesFirst) {
  const http::Header host{"Host", "127.0.0.1:47823"};
  const struct {
    const char* name;
    HttpRequest request;
    Route want;
  } kCases[] = {
      {"health", request("GET", "/health", {host}), Route::health},
      {"loopback name", request("GET", "/health", {{"host", "localhost:47823"}}), Route::health},
      {"permission", request("POST", "/claude/permission", {{"HOST", "127.0.0.1:47823"}}),
       Route::permission},
      {"no headers", request("GET", "/health", {}), Route::forbidden},
      {"no port", request("GET", "/health", {{"Host", "127.0.0.1"}}), Route::forbidden},
      {"other port", request("GET", "/health", {{"Host", "127.0.0.1:47824"}}), Route::forbidden},
      {"name in capitals", request("GET", "/health", {{"Host", "LOCALHOST:47823"}}),
       Route::forbidden},
      {"IPv6 loopback", request("GET", "/health", {{"Host", "[::1]:47823"}}), Route::forbidden},
      {"rebinding name", request("GET", "/health", {{"Host", "evil.example:47823"}}),
       Route::forbidden},
      {"only the first Host counts", request("GET", "/health", {{"Host", "evil.example"}, host}),
       Route::forbidden},
      {"any Origin", request("GET", "/health", {host, {"Origin", "null"}}), Route::forbidden},
      {"an empty Origin", request("POST", "/claude/permission", {host, {"origin", ""}}),
       Route::forbidden},
      {"query", request("GET", "/health?x=1", {host}), Route::not_found},
      {"trailing slash", request("GET", "/health/", {host}), Route::not_found},
      {"lower-case method", request("get", "/health", {host}), Route::not_found},
      {"GET of the permission path", request("GET", "/claude/permission", {host}),
       Route::not_found},
      {"POST to health", request("POST", "/health", {host}), Route::not_found},
      {"absolute form", request("GET", "http://127.0.0.1:47823/health", {host}), Route::not_found},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(route_request(c.request, 47823), c.want);
  }
  // The same form of Host passes with another port, so the accepted port is the one given as
  // argument and not a fixed 47823.
  EXPECT_EQ(route_request(request("GET", "/health", {{"Host", "127.0.0.1:5000"}}), 5000),
            Route::health);
}

// Status, content type and body are compared together. The 401 answer has a function of its own
// and is not reached through a Route.
TEST(Routes, FixedAnswers) {
  EXPECT_EQ(route_response(Route::health), (HttpResponse{200, "text/plain", "ok"}));
  EXPECT_EQ(route_response(Route::forbidden), (HttpResponse{403, "text/plain", "forbidden"}));
  EXPECT_EQ(route_response(Route::not_found), (HttpResponse{404, "text/plain", "not found"}));
  EXPECT_EQ(bad_token_response(), (HttpResponse{401, "text/plain", "bad token"}));
}

TEST(Routes, ResponseHeadCarriesOnlyThreeHeaders) {
  // Content-Length comes from the size of the body, 2 for "{}", but the body itself is not part of
  // the head. An empty body still gets its header, with 0.
  EXPECT_EQ(response_head({200, "application/json", "{}"}),
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
            "Connection: close\r\n\r\n");
  EXPECT_EQ(response_head(text_response(400, "")),
            "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain\r\nContent-Length: 0\r\n"
            "Connection: close\r\n\r\n");
  EXPECT_EQ(reason_phrase(401), "Unauthorized");
  EXPECT_EQ(reason_phrase(403), "Forbidden");
  EXPECT_EQ(reason_phrase(404), "Not Found");
  // 500 gets the short "Error" and not the customary "Internal Server Error".
  EXPECT_EQ(reason_phrase(500), "Error");
}

TEST(Token, BearerAndExactlyTheToken) {
  const std::string token(64, 'a');
  Broker broker(token);
  EXPECT_TRUE(token_matches(broker, "Bearer " + token));
  // The refused values stray from the good one in the scheme, the blanks, the length or a single
  // character. The case with 63 equal characters and a final "b" has the right length, so it is
  // refused only if the comparison runs to the very end.
  const struct {
    const char* name;
    // No value stands for a request without the header, which is kept apart from a header that is
    // present but empty.
    std::optional<std::string> value;
  } kRefused[] = {
      {"missing", std::nullopt},
      {"empty", ""},
      {"prefix only", "Bearer "},
      {"lower-case scheme", "bearer " + token},
      {"two blanks", "Bearer  " + token},
      {"one character longer", "Bearer " + token + "a"},
      {"one character shorter", "Bearer " + token.substr(1)},
      {"last character differs", "Bearer " + token.substr(0, 63) + "b"},
      {"bare token", token},
  };
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.name);
    // The view points into the string held by the table, which outlives the call. The optional
    // type is spelled out because the two branches of the conditional need a common type.
    EXPECT_FALSE(
        token_matches(broker, c.value ? std::optional<std::string_view>(*c.value) : std::nullopt));
  }
}

TEST(Token, AuthorizationHeaderIsTheFirst) {
  // The two names differ in case and both qualify, so position alone decides for "Bearer x".
  std::vector<http::Header> headers{{"authorization", "Bearer x"}, {"Authorization", "Bearer y"}};
  EXPECT_EQ(authorization_header(headers), "Bearer x");
  // Without the header the result is empty, the "missing" case that token_matches refuses.
  EXPECT_FALSE(authorization_header({{"Host", "h"}}));
}

}  // namespace
}  // namespace tovalo::broker
