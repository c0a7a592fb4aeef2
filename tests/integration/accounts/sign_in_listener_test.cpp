// The sign-in listener against a raw TCP client: what it answers, what it drops, and its end.

#include "accounts/sign_in_listener.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <future>
#include <thread>

#include "eventually.hpp"

namespace tovalo::accounts {
namespace {

using asio::ip::tcp;
using namespace std::chrono_literals;

// Sends bytes, then reads until the listener closes; "" when it closed without answering.
std::string talk(uint16_t port, const std::string& bytes, bool close_early = false) {
  // This context is never run: the connect, write and read calls below all block on the test's own
  // thread, while the listener answers on another.
  asio::io_context io;
  tcp::socket s(io);
  s.connect({asio::ip::address_v4::loopback(), port});
  boost::system::error_code ec;
  asio::write(s, asio::buffer(bytes), ec);
  // Returning destroys the socket, so the listener sees the connection close without the client
  // reading a byte.
  if (close_early) return "";
  std::string answer;
  char buf[4096];
  // Any error ends the loop, a reset as well as the ordinary end of stream, and the write's error
  // is overwritten here. Nothing bounds the read, so a listener that kept the connection open
  // would hang the test.
  for (;;) {
    size_t n = s.read_some(asio::buffer(buf), ec);
    if (ec) break;
    answer.append(buf, n);
  }
  return answer;
}

const char kConsent[] = "https://consent.example/auth?state=s&redirect_uri=x";

// Runs one sign-in wait on a thread of its own, so that a test can talk to the listener with
// blocking sockets. The outcome crosses back through `done` and `future`.
struct Waiting {
  asio::io_context io;
  std::promise<framework::Result<CallbackQuery>> done;
  std::thread runner;
  uint16_t port = 0;
  std::string start_path, cookie;

  std::shared_ptr<SignInCancel> cancel = std::make_shared<SignInCancel>();

  Waiting(std::string service, std::chrono::milliseconds limit = 10s, bool cancelled = false) {
    // Cancelling before the coroutine is spawned means the wait finds the cancel already made when
    // it first runs.
    if (cancelled) cancel->cancel();
    // Port 0 lets the system pick a free one, so the real number has to be read back from the
    // listener.
    auto listener = listen_for_sign_in(io.get_executor(), "/", 0);
    EXPECT_TRUE(listener) << listener.error();
    // The port, start path and cookie are copied out here because the listener is moved into the
    // wait below.
    port = listener->port;
    start_path = listener->start_path;
    cookie = listener->cookie;
    std::string origin = "http://127.0.0.1:" + std::to_string(port);
    EXPECT_EQ(listener->redirect_uri, origin + "/");
    EXPECT_EQ(listener->start_url, origin + start_path);
    EXPECT_EQ(start_path.rfind("/sign-in/", 0), 0u);
    // The 9 characters of "/sign-in/" are followed by 32 more, 41 in all.
    EXPECT_EQ(start_path.size(), 9u + 32u);
    EXPECT_EQ(cookie.size(), 32u);
    asio::co_spawn(
        io,
        wait_for_sign_in(std::move(*listener), std::move(service), {kConsent, "s"}, limit, cancel),
        [this](std::exception_ptr e, framework::Result<CallbackQuery> r) {
          // An exception becomes a failed result, so the promise is always set and the test gets
          // an error instead of waiting out its bound.
          if (e) r = framework::fail("threw");
          done.set_value(std::move(r));
        });
    // The thread starts after the spawn because run() returns as soon as the context has no work
    // left.
    runner = std::thread([this] { io.run(); });
  }
  // The completion handler uses `done`, so the thread must end before the members go. The join
  // lasts until the wait is over, which for a test that stops early can mean its whole limit.
  ~Waiting() {
    if (runner.joinable()) runner.join();
  }
  // Another cookie comes first, so the listener has to pick its own out of the list. The line
  // carries its own line end; callers add just the blank line that closes the head.
  std::string with_cookie() const { return "Cookie: a=b; tovalo_sign_in=" + cookie + "\r\n"; }
  framework::Result<CallbackQuery> result(std::chrono::seconds bound = testing::kStateWait) {
    if (future.wait_for(bound) != std::future_status::ready) return framework::fail("no result");
    return future.get();
  }
  // A wait of zero only polls, so a test can check that the sign-in is still open without
  // blocking.
  bool ended() const { return future.wait_for(0s) == std::future_status::ready; }

  // Declared after `done`, which its initialiser uses. A promise gives out its future once, so it
  // is shared here to let ended() and result() both look at it.
  std::shared_future<framework::Result<CallbackQuery>> future = done.get_future().share();
};

TEST(SignInListener, DropsNoiseAnswersOtherPathsAndReturnsTheCallback) {
  Waiting w("Google Calendar");
  EXPECT_EQ(talk(w.port, "", true), "");  // connects and closes
  EXPECT_EQ(talk(w.port, "GET /favicon.ico HTTP/1.1\r\nHost: x\r\n\r\n"),
            "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(talk(w.port, "GET /%3F?state=s HTTP/1.1\r\n\r\n").substr(0, 22),
            "HTTP/1.1 404 Not Found");  // the path is compared undecoded
  // The path and state match the callback's, yet 33 headers get the connection dropped without an
  // answer, not the 400 that a callback lacking its cookie gets.
  std::string many = "GET /?state=s HTTP/1.1\r\n";
  for (int i = 0; i < 33; ++i) many += "X-" + std::to_string(i) + ": v\r\n";
  EXPECT_EQ(talk(w.port, many + "\r\n"), "");
  EXPECT_EQ(talk(w.port, std::string(16384, 'a')), "");
  EXPECT_EQ(talk(w.port, "BAD\r\n\r\n"), "");

  // The start address sends the browser on once, with the cookie; after that it is used up.
  EXPECT_EQ(talk(w.port, "GET " + w.start_path + " HTTP/1.1\r\n\r\n"),
            "HTTP/1.1 302 Found\r\nLocation: " + std::string(kConsent) +
                "\r\nSet-Cookie: tovalo_sign_in=" + w.cookie +
                "; Path=/; HttpOnly; SameSite=Lax\r\nCache-Control: no-store\r\n"
                "Referrer-Policy: no-referrer\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  std::string again = talk(w.port, "GET " + w.start_path + " HTTP/1.1\r\n\r\n");
  EXPECT_EQ(again.rfind("HTTP/1.1 410 Gone\r\n", 0), 0u) << again;
  EXPECT_NE(again.find(">This sign-in link was already used</h1>"), std::string::npos);
  EXPECT_EQ(again.find(kConsent), std::string::npos);

  // A refusal at the consent page is still this sign-in's callback: the browser is shown the
  // failure page, but the wait succeeds and hands the error on in the query.
  std::string answer =
      talk(w.port, "GET /?state=s&error=access_denied HTTP/1.1\r\n" + w.with_cookie() + "\r\n");
  std::string page = sign_in_page("Google Calendar", true);
  EXPECT_EQ(answer,
            "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: "
            "no-store\r\nReferrer-Policy: no-referrer\r\nContent-Length: " +
                std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page);
  EXPECT_NE(page.find(">Google Calendar wasn't connected</h1>"), std::string::npos);
  auto result = w.result();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, (CallbackQuery{{"state", "s"}, {"error", "access_denied"}}));

  // Closed once it returned.
  asio::io_context io;
  tcp::socket s(io);
  boost::system::error_code ec;
  s.connect({asio::ip::address_v4::loopback(), w.port}, ec);
  EXPECT_TRUE(ec);
}

TEST(SignInListener, OnlyThisSignInsCallbackEndsTheWaitAndStalledPeersHoldNothing) {
  Waiting w("ChatGPT");
  // Idle peers, one that never sends and one stuck inside its head, are served beside the rest.
  asio::io_context io;
  // Both sockets are declared after `w`, so they are destroyed first and their connections are
  // closed before its destructor joins the thread.
  tcp::socket idle(io), stalled(io);
  idle.connect({asio::ip::address_v4::loopback(), w.port});
  stalled.connect({asio::ip::address_v4::loopback(), w.port});
  asio::write(stalled, asio::buffer(std::string("GET /?sta")));

  // Callbacks that aren't this sign-in's are refused and end nothing.
  const struct {
    const char* name;
    std::string request;
  } refused[] = {
      {"no state", "GET /?code=c HTTP/1.1\r\n" + w.with_cookie() + "\r\n"},
      {"another state", "GET /?state=t&code=c HTTP/1.1\r\n" + w.with_cookie() + "\r\n"},
      {"no cookie", "GET /?state=s&code=c HTTP/1.1\r\n\r\n"},
      {"another cookie", "GET /?state=s&code=c HTTP/1.1\r\nCookie: tovalo_sign_in=x\r\n\r\n"},
      {"the cookie's prefix", "GET /?state=s&code=c HTTP/1.1\r\nCookie: tovalo_sign_in=" +
                                  w.cookie.substr(1) + "\r\n\r\n"},
  };
  // The last case sends the cookie without its first character, 31 of the 32, so a partial match
  // must be refused too.
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    std::string answer = talk(w.port, c.request);
    EXPECT_EQ(answer.rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u) << answer;
    EXPECT_NE(answer.find(">ChatGPT wasn't connected</h1>"), std::string::npos);
    EXPECT_FALSE(w.ended());
  }

  auto started = std::chrono::steady_clock::now();
  std::string answer = talk(w.port, "GET /?state=s&code=c HTTP/1.1\r\n" + w.with_cookie() + "\r\n");
  EXPECT_NE(answer.find(">ChatGPT is connected</h1>"), std::string::npos) << answer;
  auto result = w.result();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, (CallbackQuery{{"state", "s"}, {"code", "c"}}));
  // Well inside the stalled peers' own deadline.
  EXPECT_LT(std::chrono::steady_clock::now() - started, kSignInConnectionDeadline);
}

TEST(SignInListener, TimesOutEvenWhileAConnectionStalls) {
  Waiting w("ChatGPT", 300ms);
  asio::io_context io;
  tcp::socket stalled(io);
  stalled.connect({asio::ip::address_v4::loopback(), w.port});
  asio::write(stalled, asio::buffer(std::string("GET /?sta")));
  auto result = w.result();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Sign-in timed out. Try again.");
}

// Only a refused connection counts, since that shows nothing is listening on the port; any other
// connect error gives false.
bool refuses_connections(uint16_t port) {
  asio::io_context io;
  tcp::socket s(io);
  boost::system::error_code ec;
  s.connect({asio::ip::address_v4::loopback(), port}, ec);
  return ec == asio::error::connection_refused;
}

TEST(SignInListener, ACancelEndsTheWaitAtOnceAndClosesEverything) {
  // With a limit of 60 s, an end within the connection deadline can only come from the cancel, not
  // from the timeout.
  Waiting w("ChatGPT", 60s);
  // A peer in the middle of its head is closed with the rest.
  asio::io_context io;
  tcp::socket stalled(io);
  stalled.connect({asio::ip::address_v4::loopback(), w.port});
  asio::write(stalled, asio::buffer(std::string("GET /?sta")));
  // The browser has already been sent on to the consent page, and the cancel must still end the
  // wait from there.
  EXPECT_EQ(talk(w.port, "GET " + w.start_path + " HTTP/1.1\r\n\r\n").rfind("HTTP/1.1 302", 0), 0u);
  EXPECT_FALSE(w.ended());

  auto started = std::chrono::steady_clock::now();
  std::thread other([&] { w.cancel->cancel(); });  // as from the page's command, elsewhere
  other.join();
  auto result = w.result();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kSignInCancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - started, kSignInConnectionDeadline);
  EXPECT_TRUE(refuses_connections(w.port));
  char byte;
  boost::system::error_code ec;
  // This blocks until the listener's side closes. Had it answered instead, the read would succeed
  // and leave `ec` clear.
  stalled.read_some(asio::buffer(&byte, 1), ec);
  EXPECT_TRUE(ec) << "the stalled peer is still served";
  w.cancel->cancel();  // a second cancel, after the end, does nothing
}

TEST(SignInListener, ACancelBeforeTheWaitMeansItNeverWaits) {
  Waiting w("Google Calendar", 60s, /*cancelled=*/true);
  auto result = w.result();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kSignInCancelled);
  EXPECT_TRUE(refuses_connections(w.port));
}

TEST(SignInListener, ABusyPortIsReported) {
  asio::io_context io;
  auto first = listen_for_sign_in(io.get_executor(), "/auth/callback", 0);
  ASSERT_TRUE(first);
  // `first` is still in scope and holds its port, so asking for that same number must fail. The
  // context never runs, so the failure comes from the call itself.
  auto second = listen_for_sign_in(io.get_executor(), "/auth/callback", first->port);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().rfind("can't listen for the sign-in: ", 0), 0u) << second.error();
  EXPECT_EQ(sign_in_page("ChatGPT", false)
                .find("<!doctype html><meta charset=utf-8><title>Tovalo</title>"),
            0u);
  EXPECT_NE(sign_in_page("ChatGPT", false)
                .find(">ChatGPT is connected</h1><p style=\"margin:0;color:#3b4a3f\">You can close "
                      "this tab and go back to what you were doing.</p></div>"),
            std::string::npos);
}

}  // namespace
}  // namespace tovalo::accounts
