#pragma once
// A scripted HTTP/1.1 server on 127.0.0.1 and a free port, for tests of outbound requests.
// Each route (method and path, query ignored) answers with a Reply the test chose: a plain
// body, a chunked stream with pauses, a hang, a reset or a body cut short. Every request is
// recorded. One thread accepts; each connection gets its own thread; stop() (or the
// destructor) releases hangs and joins them all.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "eventually.hpp"

namespace tovalo::testing {

struct RecordedRequest {
  std::string method;
  std::string target;  // as sent, query included
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  std::string path() const { return target.substr(0, target.find('?')); }
  std::string query() const {
    auto q = target.find('?');
    return q == std::string::npos ? std::string() : target.substr(q + 1);
  }
  // First header with this name, ASCII case ignored.
  std::optional<std::string> header(const std::string& name) const;
};

struct Chunk {
  std::string data;
  std::chrono::milliseconds pause_before{0};
  size_t repeat = 1;  // sent this many times, one chunk each: a large body without its memory
};

struct Reply {
  enum class Ending {
    complete,  // the whole answer, then close
    hang,      // send what is listed, then hold the connection until released or stopped
    reset,     // send what is listed, then close with a reset (SO_LINGER 0)
    cut,       // send what is listed, then close cleanly before the body is complete
  };

  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;           // sent with Content-Length (when `chunks` is empty)
  std::vector<Chunk> chunks;  // non-empty: Transfer-Encoding chunked, one chunk each
  bool send_head = true;      // false: nothing is written before the ending
  Ending ending = Ending::complete;

  static Reply json(int status, std::string body);
  static Reply text(int status, std::string body, std::string type = "text/plain");
};

class FakeHttpServer {
 public:
  using Handler = std::function<Reply(const RecordedRequest&)>;

  // Port 0 takes any free port; a fixed one is for the hand-run fake-accounts program.
  explicit FakeHttpServer(uint16_t port = 0);
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>"
  std::string origin() const;

  // A path ending in "*" matches every path that starts with the rest.
  void route(const std::string& method, const std::string& path, Handler handler);
  void route(const std::string& method, const std::string& path, Reply reply);

  // Every request so far, in arrival order (unrouted ones get 404 and are recorded too).
  std::vector<RecordedRequest> requests() const;
  size_t hits(const std::string& method, const std::string& path) const;
  // Waits until at least n requests have arrived; false at the limit.
  bool wait_for_requests(size_t n, std::chrono::milliseconds limit = kStateWait);
  // Ends every hang now in progress (later hangs hold again).
  void release();
  // The number of connections that have been closed by the peer while hanging.
  size_t peer_closes() const { return peer_closes_.load(); }

  void stop();

 private:
  void accept_loop();
  void serve(int fd);
  void hang(int fd, uint64_t generation);

  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<size_t> peer_closes_{0};
  std::thread acceptor_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Handler> routes_;
  std::vector<RecordedRequest> requests_;
  std::vector<std::thread> connections_;
  std::vector<int> open_fds_;
  uint64_t release_generation_ = 0;
};

}  // namespace tovalo::testing
