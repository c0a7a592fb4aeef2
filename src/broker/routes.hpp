#pragma once
// Which of the broker's routes a request takes, after the guard against pages in a browser:
// a foreign Host (DNS rebinding) or any Origin header is refused before anything else.

#include <cstdint>

#include "broker/request.hpp"
#include "broker/response.hpp"

namespace tovalo::broker {

enum class Route { forbidden, health, permission, tool_done, not_found };

Route route_request(const HttpRequest& request, uint16_t port);

// The fixed answer of every route but the permission flow.
HttpResponse route_response(Route route);
HttpResponse bad_token_response();

inline constexpr char kRejectedTitle[] = "Claude hook rejected";
inline constexpr char kRejectedBody[] =
    "Token mismatch. Reinstall the hook from the Tovalo tray menu.";

}  // namespace tovalo::broker
