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
  asio::io_context io;
  tcp::socket s(io);
  s.connect({asio::ip::address_v4::loopback(), port});
  boost::system::error_code ec;
  asio::write(s, asio::buffer(bytes), ec);
  if (close_early) return "";
  std::string answer;
  char buf[4096];
  for (;;) {
    size_t n = s.read_some(asio::buffer(buf), ec);
    if (ec) break;
    answer.append(buf, n);
  }
  return answer;
}

struct Waiting {
  asio::io_context io;
  std::promise<framework::Result<CallbackQuery>> done;
  std::thread runner;
  uint16_t port = 0;

  Waiting(std::string service, std::chrono::milliseconds limit = 10s) {
    auto listener = listen_for_sign_in(io.get_executor(), "/", 0);
    EXPECT_TRUE(listener) << listener.error();
    port = listener->port;
    EXPECT_EQ(listener->redirect_uri, "http://127.0.0.1:" + std::to_string(port) + "/");
    asio::co_spawn(io, wait_for_sign_in(std::move(*listener), std::move(service), limit),
                   [this](std::exception_ptr e, framework::Result<CallbackQuery> r) {
                     if (e) r = framework::fail("threw");
                     done.set_value(std::move(r));
                   });
    runner = std::thread([this] { io.run(); });
  }
  ~Waiting() {
    if (runner.joinable()) runner.join();
  }
  framework::Result<CallbackQuery> result() {
    auto f = done.get_future();
    if (f.wait_for(testing::kStateWait) != std::future_status::ready)
      return framework::fail("no result");
    return f.get();
  }
};

TEST(SignInListener, DropsNoiseAnswersOtherPathsAndReturnsTheCallback) {
  Waiting w("Google Calendar");
  EXPECT_EQ(talk(w.port, "", true), "");  // connects and closes
  EXPECT_EQ(talk(w.port, "GET /favicon.ico HTTP/1.1\r\nHost: x\r\n\r\n"),
            "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(talk(w.port, "GET /%3F?state=s HTTP/1.1\r\n\r\n").substr(0, 22),
            "HTTP/1.1 404 Not Found");  // the path is compared undecoded
  std::string many = "GET /?state=s HTTP/1.1\r\n";
  for (int i = 0; i < 33; ++i) many += "X-" + std::to_string(i) + ": v\r\n";
  EXPECT_EQ(talk(w.port, many + "\r\n"), "");
  EXPECT_EQ(talk(w.port, std::string(16384, 'a')), "");
  EXPECT_EQ(talk(w.port, "BAD\r\n\r\n"), "");

  std::string answer = talk(w.port, "GET /?state=s&error=access_denied HTTP/1.1\r\n\r\n");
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

TEST(SignInListener, ABusyPortIsReported) {
  asio::io_context io;
  auto first = listen_for_sign_in(io.get_executor(), "/auth/callback", 0);
  ASSERT_TRUE(first);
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
