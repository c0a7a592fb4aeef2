#pragma once
// An HTTP/1.x request-head parser for the program's loopback listeners (the broker and the
// sign-in listener). It works on whatever has arrived so far, so a caller parses again after
// each read; it allocates only for a complete head and never looks past it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/result.hpp"
#include "net/header.hpp"

namespace tovalo::http {

struct RequestHead {
  std::string method;
  std::string target;  // exactly as received, query included
  std::vector<Header> headers;
  size_t length = 0;  // bytes of the head, through the empty line
};

// The head once complete; none while it is incomplete; an error text for a malformed head:
// "invalid token", "invalid HTTP version", "invalid new line", "invalid header name",
// "invalid header value" or "too many headers" (more header lines than `max_headers`).
framework::Result<std::optional<RequestHead>> parse_request_head(std::string_view bytes,
                                                                 size_t max_headers);

}  // namespace tovalo::http
