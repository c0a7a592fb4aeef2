// The HTTP client against a scripted local server: what it sends, what it reports and how far
// an answer got when a transfer fails.

#include "net/http_client.hpp"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdlib>
#include <future>

#include "fake_http_server.hpp"

namespace tovalo::http {
namespace {

using namespace std::chrono_literals;
using testing::Chunk;
using testing::FakeHttpServer;
using testing::Reply;

// Runs the client over real loopback connections against a local scripted server and checks both
// ends: the outcome handed to the caller and the requests the server recorded. A test registers
// its routes first, performs a request, then reads the result. Every test gets a new fixture, so
// recorded requests start from none. Tests that need other limits build a second Client on the
// same pool. The declaration order matters: members are destroyed in reverse, so the client goes
// before the server and the pool it runs on.
class HttpClientTest : public ::testing::Test {
 protected:
  asio::thread_pool pool_{2};
  FakeHttpServer server_;
  Client client_{pool_};

  // The path is joined to the origin as it stands, so it must begin with a slash and carry any
  // query string itself.
  Request get(const std::string& path) {
    Request r;
    r.url = server_.origin() + path;
    return r;
  }
};

TEST_F(HttpClientTest, SendsItsUserAgentAndReturnsTheAnswer) {
  server_.route("GET", "/a", [](const testing::RecordedRequest&) {
    Reply r = Reply::json(201, R"({"ok":true})");
    // The padding and the capitals are deliberate input: the value must come back as a bare "v",
    // and the lookup below asks for the name in lower case.
    r.headers.emplace_back("X-Thing", "  v  ");
    return r;
  });
  // The route is registered as /a, so the query must not stop it from matching, yet the recorded
  // target has to keep it.
  auto out = client_.perform(get("/a?q=1"));
  ASSERT_TRUE(out) << out.error().text;
  EXPECT_EQ(out->status, 201);
  EXPECT_EQ(out->body, R"({"ok":true})");
  EXPECT_EQ(find_header(out->headers, "x-thing").value_or(""), "v");
  auto seen = server_.requests().at(0);
  EXPECT_EQ(seen.target, "/a?q=1");
  EXPECT_EQ(seen.header("User-Agent").value_or(""), "Tovalo/0.4.1");
}

TEST_F(HttpClientTest, PostsAFormWithoutWaitingForContinue) {
  server_.route("POST", "/token", Reply::json(200, "{}"));
  Request r = form_post(server_.origin() + "/token",
                        {{"grant_type", "authorization_code"}, {"redirect_uri", "http://x/ y"}});
  // The filler goes behind the encoded fields, so the body sent is 62 + 200000 = 200062 bytes.
  r.body.append(200000, 'x');  // large enough that curl would otherwise ask for 100-continue
  auto start = std::chrono::steady_clock::now();
  auto out = client_.perform(r);
  ASSERT_TRUE(out) << out.error().text;
  // By default curl waits one second for a 100 answer before it sends the body anyway, so a bound
  // of 900 ms catches that wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 900ms);
  auto seen = server_.requests().at(0);
  EXPECT_EQ(seen.method, "POST");
  // The encoded form is 62 characters long and three of the filler follow, which makes 65. In the
  // redirect address the colon becomes %3A, a slash %2F and the space a plus.
  EXPECT_EQ(seen.body.substr(0, 65),
            "grant_type=authorization_code&redirect_uri=http%3A%2F%2Fx%2F+yxxx");
  EXPECT_EQ(seen.body.size(), r.body.size());
  EXPECT_EQ(seen.header("Content-Type").value_or(""), "application/x-www-form-urlencoded");
  EXPECT_FALSE(seen.header("Expect"));
}

TEST_F(HttpClientTest, DoesNotFollowRedirects) {
  Reply moved = Reply::text(302, "");
  moved.status = 302;
  // The target is on this same server, so following it would replace the 302 with whatever that
  // second request returned.
  moved.headers.emplace_back("Location", server_.origin() + "/elsewhere");
  server_.route("GET", "/r", moved);
  auto out = client_.perform(get("/r"));
  // A redirect is still a complete answer: it arrives as a value with its status, not as an error.
  ASSERT_TRUE(out);
  EXPECT_EQ(out->status, 302);
  EXPECT_EQ(server_.hits("GET", "/elsewhere"), 0u);
}

TEST_F(HttpClientTest, StreamsPiecesAfterTheHead) {
  Reply stream;
  stream.chunks = {{"one"}, {"two", 150ms}, {"three", 150ms}};
  server_.route("GET", "/s", stream);
  std::vector<std::string> events;
  Request r = get("/s");
  // Both callbacks append to a plain vector without a lock, which works because the test reads it
  // only after perform has returned.
  r.on_head = [&](long status, const Headers&) {
    events.push_back("head " + std::to_string(status));
  };
  r.on_body = [&](std::string_view piece) {
    events.emplace_back(piece);
    return true;
  };
  auto out = client_.perform(r);
  ASSERT_TRUE(out) << out.error().text;
  // With on_body set the pieces go to the callback, and the outcome's own body stays empty.
  EXPECT_EQ(out->body, "");
  std::string joined;
  // TCP may merge or split what the server wrote, so the pieces are joined rather than counted;
  // index 0 is the head.
  for (size_t i = 1; i < events.size(); ++i) joined += events[i];
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0], "head 200");
  EXPECT_EQ(joined, "onetwothree");
}

// How far the answer got decides the caller's wording, so each failure is checked for its stage.
TEST_F(HttpClientTest, TellsNoAnswerApartFromABrokenBody) {
  Reply slow;
  slow.chunks = {{"a"}, {"b", 3000ms}};
  server_.route("GET", "/slow", slow);
  // Two ways to give no answer: /silent keeps the connection open until the client's own time-out,
  // while /refused drops it at once.
  Reply silent;
  silent.send_head = false;
  silent.ending = Reply::Ending::hang;
  server_.route("GET", "/silent", silent);
  Reply reset;
  reset.chunks = {{"partial"}};
  reset.ending = Reply::Ending::reset;
  server_.route("GET", "/reset", reset);
  Reply refused;
  refused.send_head = false;
  refused.ending = Reply::Ending::reset;
  server_.route("GET", "/refused", refused);
  Reply cut = Reply::text(200, "short");
  cut.ending = Reply::Ending::cut;
  server_.route("GET", "/cut", cut);
  server_.route("GET", "/big", Reply::text(200, std::string(5000, 'b')));

  // Starting a server and stopping it yields a well-formed loopback origin whose port has just
  // lost its listener.
  FakeHttpServer closed;
  std::string closed_origin = closed.origin();
  closed.stop();

  // One client serves all the cases, so the limits must suit each: 1000 ms runs out during the
  // 3000 ms pause of /slow, and 4096 bytes is less than the 5000 of /big but far more than the
  // other bodies.
  Settings quick;
  quick.total_timeout = 1000ms;
  quick.max_body = 4096;
  Client client(pool_, quick);

  const struct {
    const char* name;
    std::string url;
    Error::Stage stage;
  } cases[] = {
      {"time-out during a slow body", server_.origin() + "/slow", Error::Stage::body},
      {"time-out before any answer", server_.origin() + "/silent", Error::Stage::no_answer},
      {"reset after the head", server_.origin() + "/reset", Error::Stage::body},
      {"reset before the head", server_.origin() + "/refused", Error::Stage::no_answer},
      {"body shorter than declared", server_.origin() + "/cut", Error::Stage::body},
      {"body over the cap", server_.origin() + "/big", Error::Stage::body},
      {"nobody listening", closed_origin + "/", Error::Stage::no_answer},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Request r;
    r.url = c.url;
    auto start = std::chrono::steady_clock::now();
    auto out = client.perform(r);
    ASSERT_FALSE(out);
    EXPECT_EQ(static_cast<int>(out.error().stage), static_cast<int>(c.stage));
    EXPECT_FALSE(out.error().text.empty());
    // The bound leaves slack over the 1000 ms time-out but stays under the 3000 ms pause, so a
    // client that waited for the second piece of /slow would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
  }
  server_.release();
}

// A stream may rightly outlast any total time-out as long as bytes keep coming; a download on a
// slow link may too, as long as it moves.
TEST_F(HttpClientTest, IdleAndLowSpeedLimitsInPlaceOfATotalOne) {
  Reply steady;  // about 1.5 s in all, 2 KB every 150 ms
  steady.chunks = {{"x"}};
  for (int i = 0; i < 10; ++i) steady.chunks.push_back({std::string(2000, 'y'), 150ms});
  server_.route("GET", "/steady", steady);
  Reply stalls;
  stalls.chunks = {{"first"}};
  stalls.ending = Reply::Ending::hang;
  server_.route("GET", "/stalls", stalls);
  Reply silent;
  silent.send_head = false;
  silent.ending = Reply::Ending::hang;
  server_.route("GET", "/silent", silent);

  Settings stream;
  // Zero has to mean no total limit. The idle limit of 800 ms is shorter than the 1.5 s that
  // /steady takes, so the transfer succeeds only if each piece, 150 ms after the last, restarts
  // the count.
  stream.total_timeout = 0ms;
  stream.idle_timeout = 800ms;
  Client streams(pool_, stream);
  auto out = streams.perform(get("/steady"));
  ASSERT_TRUE(out) << out.error().text;
  // One byte first, then ten pieces of 2000.
  EXPECT_EQ(out->body.size(), 20001u);

  const struct {
    const char* name;
    const char* path;
    Error::Stage stage;
  } idle[] = {{"after the head", "/stalls", Error::Stage::body},
              {"before any answer", "/silent", Error::Stage::no_answer}};
  for (const auto& c : idle) {
    SCOPED_TRACE(c.name);
    auto start = std::chrono::steady_clock::now();
    auto failed = streams.perform(get(c.path));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().stage, c.stage);
    // The text gives whole seconds, rounded: the 800 ms limit reads as 1 s, where cutting off the
    // fraction would give 0.
    EXPECT_EQ(failed.error().text, "nothing came for 1 s");
    EXPECT_GE(std::chrono::steady_clock::now() - start, 800ms);
  }

  Settings download;
  download.total_timeout = 0ms;
  // /steady moves 2000 bytes every 150 ms, about 13 KB a second and well over the 1000 asked for;
  // /stalls sends five bytes and then nothing, so it falls below the limit.
  download.low_speed_limit = 1000;
  download.low_speed_time = 1s;
  Client downloads(pool_, download);
  EXPECT_TRUE(downloads.perform(get("/steady")));
  auto crawled = downloads.perform(get("/stalls"));
  ASSERT_FALSE(crawled);
  EXPECT_EQ(crawled.error().stage, Error::Stage::body);
  server_.release();
}

TEST_F(HttpClientTest, CancellingTheOperationStopsASilentTransfer) {
  Reply held;
  held.chunks = {{"first"}};
  held.ending = Reply::Ending::hang;
  server_.route("GET", "/held", held);
  asio::io_context io;
  asio::cancellation_signal cancel;
  std::promise<Outcome> done;
  // Atomic because the test thread polls it while the transfer is delivering pieces.
  std::atomic<int> pieces{0};
  Request r = get("/held");
  r.on_body = [&](std::string_view) {
    ++pieces;
    return true;
  };
  client_.send(r, asio::bind_cancellation_slot(cancel.slot(),
                                               [&](Outcome o) { done.set_value(std::move(o)); }));
  std::thread runner([&] { io.run(); });
  // Waiting for a piece makes sure the cancel hits a transfer that is under way, past its head,
  // and not one that has yet to start.
  ASSERT_TRUE(testing::eventually([&] { return pieces.load() > 0; }))
      << "no piece of the body arrived";
  // The transfer never ends by itself: only the cancel can end it.
  cancel.emit(asio::cancellation_type::terminal);
  auto future = done.get_future();
  ASSERT_EQ(future.wait_for(testing::kStateWait), std::future_status::ready);
  auto out = future.get();
  ASSERT_FALSE(out);
  // Part of the body had arrived, but a cancelled transfer is reported as aborted, not with the
  // body stage of a broken one.
  EXPECT_EQ(out.error().stage, Error::Stage::aborted);
  runner.join();
}

TEST_F(HttpClientTest, WorksFromACoroutineAndIgnoresProxiesForLoopback) {
  server_.route("GET", "/c", Reply::text(200, "hi"));
  // A proxy that does not exist: a loopback request that went through it would fail.
  setenv("http_proxy", "http://127.0.0.1:9", 1);
  asio::io_context io;
  std::string body;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        auto out = co_await client_.send(get("/c"), asio::use_awaitable);
        // The error text goes into the same string, so a failed comparison below prints the
        // reason.
        body = out ? out->body : "error: " + out.error().text;
      },
      asio::detached);
  // Returns once the coroutine has finished, so body can be read without further waiting.
  io.run();
  // The environment belongs to the whole process: left set, the variable would reach the tests
  // that run later.
  unsetenv("http_proxy");
  EXPECT_EQ(body, "hi");
}

TEST(HttpOrigin, LoopbackHttpOnly) {
  EXPECT_TRUE(is_loopback_http("http://127.0.0.1:8080"));
  EXPECT_TRUE(is_loopback_http("http://localhost/x"));
  EXPECT_TRUE(is_loopback_http("http://[::1]:5/"));
  // The host merely begins with the loopback address, so a plain prefix comparison would wrongly
  // accept it.
  EXPECT_FALSE(is_loopback_http("http://127.0.0.1.evil.example"));
  EXPECT_FALSE(is_loopback_http("http://example.com"));
  EXPECT_FALSE(is_loopback_http("https://127.0.0.1"));
}

}  // namespace
}  // namespace tovalo::http
