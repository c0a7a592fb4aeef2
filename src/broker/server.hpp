#pragma once
// The broker's loopback HTTP server: the listener, one task per connection serving exactly one
// request, and the wait of a permission request for the user's answer.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "broker/broker.hpp"
#include "broker/decision.hpp"
#include "broker/request.hpp"
#include "broker/response.hpp"
#include "framework/result.hpp"

namespace tovalo::broker {

namespace net = boost::asio;
using Duration = std::chrono::steady_clock::duration;

// Where the broker's news goes: the Outbox and the notices in the program, a recorder in tests.
struct BrokerEvents {
  std::function<void(const PendingPermission&)> permission;
  std::function<void(const std::string& id)> permission_cancel;
  std::function<void(const std::string& title, const std::string& body)> notice;
};

struct ServerOptions {
  uint16_t port = kBrokerPort;  // 0 picks a free port (tests)
  // Ten seconds before the hook's own 600 s time-out, so the hook hears the withdrawal.
  Duration withdraw_after = std::chrono::seconds(590);
  // Reading one request; without a limit any local process could hold tasks and buffers.
  Duration read_deadline = std::chrono::seconds(30);
  // Reading its head, within the above: until it has shown the token a connection is anybody's.
  Duration head_deadline = std::chrono::seconds(5);
  // After a failed accept (such as no descriptors left), so the loop cannot spin.
  Duration accept_retry = std::chrono::milliseconds(100);
  // After the answer, unread input is taken in so the peer gets the answer and not a reset.
  Duration drain_time = std::chrono::seconds(1);
  size_t drain_bytes = 256 * 1024;
  RequestLimits limits;
  // Connections served at once, so no local process can take all of the program's
  // descriptors. One beyond closes the idlest connection that hasn't shown the token yet, so
  // idle peers can't keep the hook out; when every one has, the new one is closed.
  size_t max_connections = 256;
  // Request bytes buffered across all connections; the request that would go beyond gets
  // 400 "body too large".
  size_t max_buffered = 64 * 1024 * 1024;
  // The "Claude hook rejected" notice, at most once in this time, as this clock counts it.
  Duration rejected_notice_every = std::chrono::seconds(60);
  std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now;
};

class BrokerServer : public std::enable_shared_from_this<BrokerServer> {
 public:
  // Listens on 127.0.0.1; the error is the system's text.
  static framework::Result<std::shared_ptr<BrokerServer>> bind(net::any_io_executor executor,
                                                               std::shared_ptr<Broker> broker,
                                                               BrokerEvents events,
                                                               ServerOptions options);
  ~BrokerServer();

  uint16_t port() const;
  // What the limits above count now.
  size_t connections() const;
  size_t buffered_bytes() const;
  // Accepts until stop(), one task per connection; a failed accept is retried after a pause.
  net::awaitable<void> accept_loop();
  // Runs the accept loop as a task of its own on the listener's strand.
  void start();
  // Closes the listener; connections already accepted run to their end.
  void stop();

  struct Shared;

 private:
  BrokerServer(net::ip::tcp::acceptor acceptor, std::shared_ptr<const Shared> shared);

  net::ip::tcp::acceptor acceptor_;
  std::shared_ptr<const Shared> shared_;
};

// The listener task: binds 127.0.0.1 on the port and serves for good; when the bind fails it
// writes one line to stderr, posts "Claude broker is off" and ends.
net::awaitable<void> serve_broker(std::shared_ptr<Broker> broker, BrokerEvents events,
                                  ServerOptions options = {});

}  // namespace tovalo::broker
