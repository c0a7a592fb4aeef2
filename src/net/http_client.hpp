#pragma once
// The HTTP client of every outbound request (account sign-ins, tokens, Calendar, ChatGPT,
// updates): libcurl with TLS verification always on, no redirects, a cap on buffered bodies,
// and the time limits a caller picks: a total time-out that covers the whole body (short
// requests), an idle limit (streams, which may rightly last long), a low-speed limit (downloads
// on slow links).
//
// A request runs on a blocking thread; `send` is the coroutine form, `perform` the blocking one.
// Either may stream the body to a callback, and the coroutine form aborts the transfer when its
// cancellation slot fires (checked in the write and progress callbacks, so within about a
// second even while the server is silent).
//
// Failures say how far the answer got, so callers can tell "couldn't reach X" (no answer)
// from "unexpected answer from X" or "the answer was cut off" (the status and headers had
// arrived, the body failed).

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <utility>
#include <vector>

#include "net/header.hpp"

namespace tovalo::http {

namespace asio = boost::asio;

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;   // sent as given, after the client's own
  std::string body;  // sent for any method that has one (POST); an empty `Expect:` is added

  // Streamed mode. `on_head` runs once the final status and headers have arrived, before the
  // first body byte; `on_body` then receives the body in pieces instead of the response
  // collecting it, and ends the transfer early by returning false. Both run on the curl thread.
  std::function<void(long status, const Headers& headers)> on_head;
  std::function<bool(std::string_view piece)> on_body;
};

// A request body of name=value pairs, application/x-www-form-urlencoded, in the given order.
Request form_post(std::string url, const std::vector<std::pair<std::string, std::string>>& pairs);

struct Response {
  long status = 0;
  Headers headers;
  std::string body;  // empty in streamed mode

  bool ok() const { return status >= 200 && status < 300; }
};

struct Error {
  enum class Stage {
    no_answer,  // not sent, or no status and headers came back
    body,       // the status and headers had arrived; reading the body failed
    aborted,    // stopped by `on_body` or by cancellation
  };
  Stage stage = Stage::no_answer;
  std::string text;  // libcurl's description; never holds request or response data
  long status = 0;   // the answer's status once the head had arrived

  bool answered() const { return stage != Stage::no_answer; }
};

using Outcome = tl::expected<Response, Error>;

struct Settings {
  std::string user_agent;                          // empty: "Tovalo/" + the program's version
  std::chrono::milliseconds total_timeout{60000};  // zero: none
  // Zero: none. The transfer fails once no byte came for this long (checked about once a
  // second), from the start of the request.
  std::chrono::milliseconds idle_timeout{0};
  // Zero: none. The transfer fails once it ran slower than this many bytes a second for
  // `low_speed_time`.
  long low_speed_limit = 0;
  std::chrono::seconds low_speed_time{0};
  // Bounds the connection's set-up when there is no total time-out.
  std::chrono::milliseconds connect_timeout{30000};
  size_t max_body = 16u << 20;  // buffered bodies beyond this fail at the body stage
  std::string ca_file;          // extra trust anchors (a test's own CA); empty: the system's
};

// "Tovalo/<version>".
std::string default_user_agent();

// Call once before threads start; later calls do nothing. The client calls it too.
void global_init();

// A blocking thread pool for transfers; the program passes the runtime's blocking pool.
class Client {
 public:
  explicit Client(asio::thread_pool& pool, Settings settings = {});

  const Settings& settings() const { return settings_; }

  // Runs the request on the calling thread. `abort`, when given, stops the transfer once set.
  Outcome perform(const Request& request, const std::atomic<bool>* abort = nullptr) const;

  // Runs the request on the pool and completes with the Outcome on the caller's executor.
  // Cancelling the operation (any cancellation type) aborts the transfer; it then completes
  // with Stage::aborted once curl has returned, so no callback runs after completion. The
  // client and the request's callbacks must outlive the operation.
  template <class Token>
  auto send(Request request, Token&& token) const {
    return asio::async_initiate<Token, void(Outcome)>(
        [this](auto handler, Request request) {
          auto abort = std::make_shared<std::atomic<bool>>(false);
          auto slot = asio::get_associated_cancellation_slot(handler);
          if (slot.is_connected()) {
            slot.assign([abort](asio::cancellation_type) { abort->store(true); });
          }
          auto work = asio::make_work_guard(asio::get_associated_executor(handler));
          asio::post(pool_, [this, handler = std::move(handler), work = std::move(work),
                             request = std::move(request), abort]() mutable {
            Outcome outcome = perform(request, abort.get());
            auto ex = work.get_executor();
            // The slot is cleared on the handler's executor, where its signal is emitted, not
            // here, where a cancel could be emitted at the same moment.
            asio::dispatch(ex,
                           [handler = std::move(handler), outcome = std::move(outcome)]() mutable {
                             auto slot = asio::get_associated_cancellation_slot(handler);
                             if (slot.is_connected()) slot.clear();
                             std::move(handler)(std::move(outcome));
                           });
          });
        },
        token, std::move(request));
  }

 private:
  asio::thread_pool& pool_;
  Settings settings_;
};

// True for an http origin or URL whose host is 127.0.0.1, [::1] or localhost.
bool is_loopback_http(std::string_view url);

}  // namespace tovalo::http
