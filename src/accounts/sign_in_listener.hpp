#pragma once
// The loopback end of a browser sign-in: a listener on 127.0.0.1 that waits for the provider's
// redirect, answers the browser with a small page and hands back the callback's query.
//
// Bind first, then open the browser with `redirect_uri`, then wait: the port is listening
// before the provider can redirect to it.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "accounts/sign_in_request.hpp"
#include "framework/result.hpp"

namespace tovalo::accounts {

namespace asio = boost::asio;

inline constexpr char kSignInTimedOut[] = "Sign-in timed out. Try again.";
inline constexpr std::chrono::seconds kSignInWait{300};

struct SignInListener {
  asio::ip::tcp::acceptor acceptor;
  uint16_t port = 0;
  std::string path;
  std::string redirect_uri;  // "http://127.0.0.1:<port><path>"
};

// Binds 127.0.0.1 only; port 0 takes any free port. Fails with
// "can't listen for the sign-in: <system text>".
framework::Result<SignInListener> listen_for_sign_in(const asio::any_io_executor& executor,
                                                     std::string path, uint16_t port);

// Serves one connection at a time until a request for the listener's path arrives, and returns
// its query; other paths get a bare 404, malformed or oversized heads are dropped. Ends with
// kSignInTimedOut after `limit`, or with the system's text on an accept or read error. The
// listener is closed when it returns.
asio::awaitable<framework::Result<CallbackQuery>> wait_for_sign_in(
    SignInListener listener, std::string service_name,
    std::chrono::milliseconds limit = kSignInWait);

}  // namespace tovalo::accounts
