#pragma once
// The loopback end of a browser sign-in: a listener on 127.0.0.1 that sends the browser on to
// the consent page, waits for the provider's redirect, answers the browser with a small page
// and hands back the callback's query.
//
// Bind first, then open the browser with `start_url` (never with the consent URL: a browser's
// command line can be read by every user of the machine), then wait: the port is listening
// before the browser or the provider can reach it.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "accounts/sign_in_progress.hpp"
#include "accounts/sign_in_request.hpp"
#include "framework/result.hpp"
#include "net/random.hpp"

namespace tovalo::accounts {

namespace asio = boost::asio;

inline constexpr char kSignInTimedOut[] = "Sign-in timed out. Try again.";
inline constexpr std::chrono::seconds kSignInWait{300};
// A connection has this long to send its head: a stalled one holds nothing else up.
inline constexpr std::chrono::seconds kSignInConnectionDeadline{10};
// Connections served at once; a further one closes the oldest.
inline constexpr size_t kSignInConnections = 16;

struct SignInListener {
  asio::ip::tcp::acceptor acceptor;
  uint16_t port = 0;
  std::string path;
  std::string redirect_uri;  // "http://127.0.0.1:<port><path>"
  std::string start_path;    // "/sign-in/<random>"
  std::string start_url;     // "http://127.0.0.1:<port><start_path>": safe to show and copy
  std::string cookie;        // random; set by the start answer
};

// What the consent page was asked for: where the start address sends the browser, and the
// state the callback must bring back.
struct SignInConsent {
  std::string url;
  std::string state;
};

// Binds 127.0.0.1 only; port 0 takes any free port. Fails with
// "can't listen for the sign-in: <system text>".
framework::Result<SignInListener> listen_for_sign_in(
    const asio::any_io_executor& executor, std::string path, uint16_t port,
    const http::RandomSource& random = http::system_random_bytes);

// Serves connections concurrently, each within kSignInConnectionDeadline, and only from
// processes of this user, until a request for the listener's path carries the start answer's
// cookie and the consent's state; returns its query. The start address redirects once; other
// paths get a bare 404, a callback that isn't this sign-in's a refusal page, and malformed or
// oversized heads are dropped: none of them ends the wait. Ends with kSignInTimedOut after
// `limit`, with kSignInCancelled at once when `cancel` fires (also before the wait), or with
// the system's text on an accept error. The listener is closed when it returns.
asio::awaitable<framework::Result<CallbackQuery>> wait_for_sign_in(
    SignInListener listener, std::string service_name, SignInConsent consent,
    std::chrono::milliseconds limit = kSignInWait, std::shared_ptr<SignInCancel> cancel = {});

}  // namespace tovalo::accounts
