#include "accounts/sign_in_request.hpp"

#include "net/form.hpp"
#include "net/request_head.hpp"

namespace tovalo::accounts {

namespace {
constexpr char kNotFound[] =
    "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}  // namespace

SignInStep examine_sign_in_request(std::string_view received, std::string_view path,
                                   std::string_view service_name) {
  SignInStep step;
  auto head = http::parse_request_head(received, kSignInHeaderSlots);
  if (!head) {
    step.kind = SignInStep::Kind::drop;  // malformed, or more header lines than slots
    return step;
  }
  if (!*head) {
    if (received.size() >= kSignInHeadLimit) step.kind = SignInStep::Kind::drop;
    return step;
  }
  std::string_view target = (*head)->target;
  auto mark = target.find('?');
  // Compared as received: no decoding, and the method is not looked at.
  if (target.substr(0, mark) != path) {
    step.kind = SignInStep::Kind::not_found;
    step.answer = kNotFound;
    return step;
  }
  step.kind = SignInStep::Kind::callback;
  step.query = decode_callback_query(mark == std::string_view::npos ? std::string_view()
                                                                    : target.substr(mark + 1));
  std::string page = sign_in_page(service_name, step.query.count("error") > 0);
  step.answer =
      "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: "
      "no-store\r\nReferrer-Policy: no-referrer\r\nContent-Length: " +
      std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page;
  return step;
}

CallbackQuery decode_callback_query(std::string_view query) {
  CallbackQuery out;
  if (query.empty()) return out;
  size_t start = 0;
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
  return "<!doctype html><meta charset=utf-8><title>Tovalo</title><body "
         "style=\"margin:0;display:grid;place-items:center;min-height:100vh;background:#f2f5ee;"
         "color:#16261b;font:16px/1.5 'Segoe UI',system-ui,sans-serif\"><div "
         "style=\"text-align:center;max-width:32ch\"><h1 "
         "style=\"font-weight:600;font-size:24px;margin:0 0 8px\">" +
         heading + "</h1><p style=\"margin:0;color:#3b4a3f\">" + sentence + "</p></div>";
}

}  // namespace tovalo::accounts
