#include "updater/http_fetch.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "app/runtime.hpp"
#include "net/http_client.hpp"

namespace tovalo {

namespace {

// Release downloads usually answer with a redirect to a storage host; a few hops at most.
constexpr int kMaxRedirects = 5;
// Slower than this for that long, and a transfer is given up.
constexpr long kLowSpeedBytes = 1000;
constexpr std::chrono::seconds kLowSpeedTime{60};

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The next address: an absolute http(s) URL, or a path on the same origin; none otherwise.
std::optional<std::string> redirect_target(const std::string& from, std::string_view location) {
  if (location.starts_with("https://") || location.starts_with("http://"))
    return std::string(location);
  if (!location.starts_with("/") || location.starts_with("//")) return std::nullopt;
  size_t scheme = from.find("://");
  if (scheme == std::string::npos) return std::nullopt;
  size_t path = from.find('/', scheme + 3);
  return from.substr(0, path) + std::string(location);
}

// "https://github.com/a/b" → "github.com": a whole address would be cut where it is shown.
std::string_view host_of(std::string_view url) {
  if (size_t scheme = url.find("://"); scheme != std::string_view::npos)
    url.remove_prefix(scheme + 3);
  return url.substr(0, url.find_first_of("/?#"));
}

}  // namespace

std::string update_fetch_failure(std::string_view url, std::string_view transfer_error) {
  struct Plain {
    std::string_view starts;
    std::string_view says;
  };
  static constexpr Plain kPlain[] = {
      {"Could not resolve host", "no network, or the name can't be found"},
      {"Could not resolve proxy", "the proxy's name can't be found"},
      {"Failed to connect", "nothing answers there"},
      {"Couldn't connect", "nothing answers there"},
      {"Timeout was reached", "no answer in time"},
      {"Operation timed out", "no answer in time"},
      {"SSL certificate problem", "its certificate can't be trusted"},
  };
  for (const auto& plain : kPlain)
    if (transfer_error.starts_with(plain.starts))
      return fmt::format("Couldn't reach {}: {}.", host_of(url), plain.says);
  return fmt::format("Couldn't reach {}: {}", host_of(url), transfer_error);
}

namespace {

framework::Result<framework::HttpResponse> get(const framework::HttpRequest& request) {
  http::Settings settings;
  // A package takes as long as the link needs: only a transfer that all but stops fails.
  settings.total_timeout = std::chrono::milliseconds(0);
  settings.low_speed_limit = kLowSpeedBytes;
  settings.low_speed_time = kLowSpeedTime;
  http::Request out;
  for (const auto& [name, value] : request.headers) {
    if (name == "User-Agent")
      settings.user_agent = value;
    else
      out.headers.push_back({name, value});
  }
  http::Client client(Runtime::get().blocking_pool(), settings);

  std::string url = request.url;
  for (int hop = 0;; ++hop) {
    framework::HttpResponse response;
    http::Headers headers;
    out.url = url;
    // Streamed, so the cap is this request's own and an oversized body is told apart.
    out.on_head = [&](long status, const http::Headers& h) {
      response.status = status;
      headers = h;
      // The body is held whole: room for exactly what the server announces, so a package near
      // the cap costs its size and not a string doubled past it.
      if (auto length = http::find_header(h, "Content-Length")) {
        size_t size = 0;
        auto [end, ec] = std::from_chars(length->data(), length->data() + length->size(), size);
        if (ec == std::errc() && end == length->data() + length->size() && size <= request.max_body)
          response.body.reserve(size);
      }
    };
    out.on_body = [&](std::string_view piece) {
      size_t needed = response.body.size() + piece.size();
      if (needed > request.max_body) {
        response.over_limit = true;
        return false;
      }
      if (needed > response.body.capacity())
        response.body.reserve(
            std::min(request.max_body, std::max(needed, 2 * response.body.size())));
      response.body.append(piece);
      return true;
    };
    auto outcome = client.perform(out);
    if (response.over_limit) return framework::HttpResponse{response.status, {}, true};
    if (!outcome) return framework::fail(update_fetch_failure(url, outcome.error().text));
    if (is_redirect(response.status) && hop < kMaxRedirects) {
      if (auto location = http::find_header(headers, "Location"))
        if (auto next = redirect_target(url, *location)) {
          url = std::move(*next);
          continue;
        }
    }
    return response;
  }
}

}  // namespace

framework::HttpFetch make_update_fetch() { return get; }

}  // namespace tovalo
