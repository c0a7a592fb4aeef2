// libFuzzer target: the sign-in listener's handling of what a connection sent. Checks that a
// connection is only ever answered with one of its fixed forms, that only a request with the
// state and the cookie is taken as the callback, that the decision for a complete head doesn't
// change when more bytes follow it, and that the bytes are never echoed into the page.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "accounts/sign_in_request.hpp"

using namespace tovalo::accounts;

namespace {
const SignInRoutes kRoutes{"/", "/sign-in/start", "c00kie", "st4te"};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto step = examine_sign_in_request(bytes, kRoutes, "Google Calendar");
  switch (step.kind) {
    case SignInStep::Kind::more:
      if (size >= kSignInHeadLimit || !step.answer.empty()) std::abort();
      break;
    case SignInStep::Kind::drop:
    case SignInStep::Kind::start:
      if (!step.answer.empty()) std::abort();
      break;
    case SignInStep::Kind::not_found:
      if (step.answer != "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
        std::abort();
      break;
    case SignInStep::Kind::refused:
      if (step.answer.rfind("HTTP/1.1 400 Bad Request\r\n", 0) != 0 || !step.query.empty())
        std::abort();
      break;
    case SignInStep::Kind::callback: {
      bool error = step.query.count("error") > 0;
      if (!step.answer.ends_with(sign_in_page("Google Calendar", error))) std::abort();
      if (step.query.at("state") != "st4te" || bytes.find("c00kie") == std::string_view::npos)
        std::abort();
      std::string more(bytes);
      more += "trailing body bytes";
      if (examine_sign_in_request(more, kRoutes, "Google Calendar").query != step.query)
        std::abort();
      break;
    }
  }
  return 0;
}
