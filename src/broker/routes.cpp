/*
 * Picks a route from the method, target and headers alone, so the server can refuse a request
 * before reading its body, and supplies the fixed answers.
 */
#include "broker/routes.hpp"

#include <fmt/format.h>

namespace tovalo::broker {

Route route_request(const HttpRequest& request, uint16_t port) {
  auto host = find_header(request.headers, "host");
  if (!host || find_header(request.headers, "origin")) return Route::forbidden;
  // The port must be present and match: with port 8080, a Host of "localhost" is forbidden.
  if (*host != fmt::format("127.0.0.1:{}", port) && *host != fmt::format("localhost:{}", port))
    return Route::forbidden;
  // The whole target is compared, so "/health?x=1" falls through to not_found, as does a POST to
  // "/health".
  if (request.method == "GET" && request.path == "/health") return Route::health;
  if (request.method == "POST" && request.path == "/claude/permission") return Route::permission;
  if (request.method == "POST" && request.path == "/claude/tool-done") return Route::tool_done;
  return Route::not_found;
}

HttpResponse route_response(Route route) {
  switch (route) {
    case Route::forbidden:
      return text_response(403, "forbidden");
    case Route::health:
      return text_response(200, "ok");
    case Route::not_found:
    case Route::permission:
    case Route::tool_done:
      break;  // the flows behind the token check write their own answers
  }
  return text_response(404, "not found");
}

HttpResponse bad_token_response() { return text_response(401, "bad token"); }

}  // namespace tovalo::broker
