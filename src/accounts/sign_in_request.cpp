/*
 * Turns the bytes received so far into one step and keeps nothing between calls: the listener
 * passes its whole buffer again after each read until the step is something other than more. A
 * complete head is sorted by its path first, and only the callback's path gets its query decoded
 * and its state and cookie checked. The start step leaves with no answer, because whether the
 * address was already used is known to the listener, which then picks the redirect or the used
 * page.
 */
#include "accounts/sign_in_request.hpp"

#include <strings.h>

#include "net/form.hpp"
#include "net/request_head.hpp"

namespace tovalo::accounts {

namespace {

constexpr char kNotFound[] =
    "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

std::string page_answer(std::string_view status, const std::string& page) {
  return "HTTP/1.1 " + std::string(status) +
         "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: "
         "no-store\r\nReferrer-Policy: no-referrer\r\nContent-Length: " +
         std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page;
}

std::string plain_page(std::string_view heading, std::string_view sentence) {
  return "<!doctype html><meta charset=utf-8><title>Tovalo</title><body "
         "style=\"margin:0;display:grid;place-items:center;min-height:100vh;background:#f2f5ee;"
         "color:#16261b;font:16px/1.5 'Segoe UI',system-ui,sans-serif\"><div "
         "style=\"text-align:center;max-width:32ch\"><h1 "
         "style=\"font-weight:600;font-size:24px;margin:0 0 8px\">" +
         std::string(heading) + "</h1><p style=\"margin:0;color:#3b4a3f\">" +
         std::string(sentence) + "</p></div>";
}

// True when one of the request's Cookie headers holds the cookie with exactly this value.
bool carries_cookie(const http::Headers& headers, std::string_view value) {
  const std::string_view name = kSignInCookie;
  for (const auto& header : headers) {
    // strncasecmp compares six characters at most, so the size test is what keeps out a longer
    // name such as Cookie2.
    if (header.name.size() != 6 || strncasecmp(header.name.c_str(), "cookie", 6) != 0) continue;
    std::string_view rest = header.value;
    while (!rest.empty()) {
      size_t end = rest.find(';');
      std::string_view pair = rest.substr(0, end);
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
      while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
      while (!pair.empty() && pair.back() == ' ') pair.remove_suffix(1);
      // The size test comes first and keeps the indexing below inside the pair: for a 32-character
      // value the pair must have 14 + 1 + 32 = 47 characters.
      if (pair.size() == name.size() + 1 + value.size() && pair.substr(0, name.size()) == name &&
          pair[name.size()] == '=' && pair.substr(name.size() + 1) == value)
        return true;
    }
  }
  return false;
}

}  // namespace

SignInStep examine_sign_in_request(std::string_view received, const SignInRoutes& routes,
                                   std::string_view service_name) {
  SignInStep step;
  auto head = http::parse_request_head(received, kSignInHeaderSlots);
  if (!head) {
    step.kind = SignInStep::Kind::drop;  // malformed, or more header lines than slots
    return step;
  }
  if (!*head) {
    // The listener's buffer stops growing at this limit, so a head still incomplete here can never
    // be completed; without the drop its loop would go on asking for zero bytes.
    if (received.size() >= kSignInHeadLimit) step.kind = SignInStep::Kind::drop;
    return step;
  }
  std::string_view target = (*head)->target;
  auto mark = target.find('?');
  // Compared as received: no decoding, and the method is not looked at.
  std::string_view target_path = target.substr(0, mark);
  if (!routes.start_path.empty() && target_path == routes.start_path) {
    step.kind = SignInStep::Kind::start;
    return step;
  }
  if (target_path != routes.path) {
    step.kind = SignInStep::Kind::not_found;
    step.answer = kNotFound;
    return step;
  }
  CallbackQuery query = decode_callback_query(
      mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1));
  auto state = query.find("state");
  if (state == query.end() || state->second != routes.state ||
      !carries_cookie((*head)->headers, routes.cookie)) {
    // Not the browser this sign-in sent to the consent page: it ends nothing.
    step.kind = SignInStep::Kind::refused;
    step.answer = page_answer(
        "400 Bad Request",
        plain_page(std::string(service_name) + " wasn't connected",
                   "This answer isn't from the sign-in Tovalo started in this browser."));
    return step;
  }
  // A callback that carries the provider's error gets here too, once state and cookie match: it
  // ends the wait like a success, and only the page's wording differs.
  step.kind = SignInStep::Kind::callback;
  step.query = std::move(query);
  step.answer = page_answer("200 OK", sign_in_page(service_name, step.query.count("error") > 0));
  return step;
}

std::string sign_in_start_answer(std::string_view consent_url, std::string_view cookie) {
  // Path=/ is needed because the callback has another path than the start address. Lax still sends
  // the cookie when the provider's site redirects the browser back by a top-level GET; Strict
  // could withhold it, and the callback would be refused.
  return "HTTP/1.1 302 Found\r\nLocation: " + std::string(consent_url) +
         "\r\nSet-Cookie: " + kSignInCookie + "=" + std::string(cookie) +
         "; Path=/; HttpOnly; SameSite=Lax\r\nCache-Control: no-store\r\nReferrer-Policy: "
         "no-referrer\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

std::string sign_in_used_answer() {
  return page_answer(
      "410 Gone", plain_page("This sign-in link was already used",
                             "Start again from Tovalo's Settings if the sign-in didn't finish."));
}

CallbackQuery decode_callback_query(std::string_view query) {
  CallbackQuery out;
  if (query.empty()) return out;
  size_t start = 0;
  // Each turn moves start past the next "&", and the last piece sets it to size + 1, which ends
  // the loop: "a=1&b" has size 5, so start goes 0, 4, 6 and gives a as "1" and b as empty.
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    std::string_view piece = query.substr(start, end - start);
    auto eq = piece.find('=');
    auto name = http::form_decode(piece.substr(0, eq));
    auto value =
        http::form_decode(eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1));
    if (name && value) out[*name] = *value;
    start = end + 1;
  }
  return out;
}

std::string sign_in_page(std::string_view service_name, bool error) {
  std::string heading = std::string(service_name) + (error ? " wasn't connected" : " is connected");
  std::string sentence = error ? "You can close this tab and try again from Tovalo's Settings."
                               : "You can close this tab and go back to what you were doing.";
  return plain_page(heading, sentence);
}

}  // namespace tovalo::accounts
