/*
 * Renders the status line and headers of a response; the server sends the result and the body as
 * two buffers of one write.
 */
#include "broker/response.hpp"

#include <fmt/format.h>

namespace tovalo::broker {

std::string_view reason_phrase(uint16_t status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    default:
      return "Error";
  }
}

std::string response_head(const HttpResponse& response) {
  // size() counts bytes, as Content-Length must: a body of "ok" gives 2.
  return fmt::format(
      "HTTP/1.1 {} {}\r\nContent-Type: {}\r\nContent-Length: {}\r\nConnection: close\r\n\r\n",
      response.status, reason_phrase(response.status), response.content_type, response.body.size());
}

}  // namespace tovalo::broker
