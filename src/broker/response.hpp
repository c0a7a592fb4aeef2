#pragma once
// The broker's responses: a status, a content type and a body, always with
// "Connection: close".

#include <cstdint>
#include <string>
#include <string_view>

namespace tovalo::broker {

inline constexpr char kTextPlain[] = "text/plain";
inline constexpr char kApplicationJson[] = "application/json";

struct HttpResponse {
  uint16_t status = 200;
  std::string content_type = kTextPlain;
  std::string body;

  bool operator==(const HttpResponse&) const = default;
};

inline HttpResponse text_response(uint16_t status, std::string body) {
  return {status, kTextPlain, std::move(body)};
}

std::string_view reason_phrase(uint16_t status);

// Everything before the body; no header beyond these three is ever sent.
std::string response_head(const HttpResponse& response);

}  // namespace tovalo::broker
