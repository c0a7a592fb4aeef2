#include "broker/server.hpp"

#include <fmt/format.h>

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <cstdio>
#include <variant>

#include "app/runtime.hpp"
#include "base/report.hpp"
#include "broker/hook_input.hpp"
#include "broker/routes.hpp"

namespace tovalo::broker {

namespace {

using net::ip::tcp;
using namespace net::experimental::awaitable_operators;
constexpr auto use_tuple = net::as_tuple(net::use_awaitable);

// The hook keeps sending nothing while it waits; small reads only notice that it is gone.
constexpr size_t kWatchRead = 512;

void report(std::string_view what, std::string_view error) { tovalo::base::report(what, error); }

}  // namespace

struct BrokerServer::Shared {
  std::shared_ptr<Broker> broker;
  BrokerEvents events;
  ServerOptions options;
  uint16_t port = 0;  // the bound port, which the Host check names
};

namespace {

using Shared = BrokerServer::Shared;

net::awaitable<framework::Result<HttpRequest>> read_request(tcp::socket& socket,
                                                            const RequestLimits& limits) {
  RequestReader reader(limits);
  std::array<char, kReadChunk> chunk;
  for (;;) {
    auto [ec, n] = co_await socket.async_read_some(net::buffer(chunk), use_tuple);
    auto progress = RequestReader::Progress::more;
    if (n > 0) progress = reader.feed(std::string_view(chunk.data(), n));
    if (progress == RequestReader::Progress::more && ec) {
      if (ec != net::error::eof) co_return framework::fail(ec.message());
      progress = reader.end_of_stream();
    }
    if (progress == RequestReader::Progress::done) co_return reader.take();
    if (progress == RequestReader::Progress::failed) co_return framework::fail(reader.error());
  }
}

net::awaitable<framework::Result<HttpRequest>> read_request_within(tcp::socket& socket,
                                                                   const ServerOptions& options) {
  net::steady_timer deadline(socket.get_executor(), options.read_deadline);
  auto first = co_await (read_request(socket, options.limits) || deadline.async_wait(use_tuple));
  if (first.index() == 0) co_return std::get<0>(std::move(first));
  co_return framework::fail("request timed out");
}

// Ends when the peer closes its side or the connection fails; whatever it sends is dropped.
net::awaitable<void> watch_hang_up(tcp::socket& socket, size_t limit = SIZE_MAX) {
  std::array<char, kWatchRead> sink;
  size_t taken = 0;
  while (taken < limit) {
    auto [ec, n] = co_await socket.async_read_some(net::buffer(sink), use_tuple);
    if (ec) co_return;
    taken += n;
  }
}

net::awaitable<framework::Status> broker_write_response(tcp::socket& socket,
                                                        const HttpResponse& response) {
  std::string head = response_head(response);
  std::array<net::const_buffer, 2> buffers{net::buffer(head), net::buffer(response.body)};
  auto [ec, n] = co_await net::async_write(socket, buffers, use_tuple);
  if (ec) co_return framework::fail(ec.message());
  boost::system::error_code shut;
  socket.shutdown(tcp::socket::shutdown_send, shut);
  if (shut) co_return framework::fail(shut.message());
  co_return framework::Status{};
}

// Writes the answer, then lets the peer read it before the socket closes: closing with unread
// input would send a reset that can overtake the answer.
net::awaitable<framework::Status> answer(tcp::socket& socket, const HttpResponse& response,
                                         const ServerOptions& options) {
  auto written = co_await broker_write_response(socket, response);
  if (!written) co_return written;
  net::steady_timer limit(socket.get_executor(), options.drain_time);
  co_await (watch_hang_up(socket, options.drain_bytes) || limit.async_wait(use_tuple));
  co_return written;
}

net::awaitable<framework::Status> permission_flow(tcp::socket& socket, HttpRequest request,
                                                  const Shared& shared) {
  auto input = parse_hook_input(request.body);
  request = {};  // the wait is long; the body is not needed for it
  if (!input) co_return co_await answer(socket, text_response(400, input.error()), shared.options);

  std::string id = claude_request_id();
  PendingPermission pending = make_pending_permission(id, std::move(*input));
  auto channel = shared.broker->register_request(socket.get_executor(), id);
  // Registered first, so an answer that comes at once finds the entry.
  shared.events.permission(pending);

  net::steady_timer timeout(socket.get_executor(), shared.options.withdraw_after);
  // Every branch ends as a value: in Boost 1.81 a branch that throws never wins, so a hang-up
  // would only be seen when the timer fires.
  auto first = co_await (channel->async_receive(use_tuple) || watch_hang_up(socket) ||
                         timeout.async_wait(use_tuple));
  // A decision sent from now on fails, and resolve_permission reports the request as gone.
  channel->close();

  switch (first.index()) {
    case 0: {
      auto [ec, decision] = std::get<0>(first);
      // A closed channel: the entry was dropped without an answer.
      HttpResponse reply = ec ? empty_reply() : hook_reply(decision, pending);
      co_return co_await answer(socket, reply, shared.options);
    }
    case 1:
      // Claude Code hung up: the card goes, and there is nobody to answer.
      shared.broker->forget_request(id);
      shared.events.permission_cancel(id);
      co_return framework::Status{};
    default:
      shared.broker->forget_request(id);
      shared.events.permission_cancel(id);
      co_return co_await answer(socket, empty_reply(), shared.options);
  }
}

net::awaitable<framework::Status> handle_broker_request(tcp::socket& socket, const Shared& shared) {
  auto request = co_await read_request_within(socket, shared.options);
  if (!request)
    co_return co_await answer(socket, text_response(400, request.error()), shared.options);

  Route route = route_request(*request, shared.port);
  if (route != Route::permission)
    co_return co_await answer(socket, route_response(route), shared.options);

  if (!token_matches(*shared.broker, authorization_header(request->headers))) {
    shared.events.notice(kRejectedTitle, kRejectedBody);
    co_return co_await answer(socket, bad_token_response(), shared.options);
  }
  co_return co_await permission_flow(socket, std::move(*request), shared);
}

net::awaitable<void> broker_connection_task(tcp::socket socket,
                                            std::shared_ptr<const Shared> shared) {
  auto status = co_await handle_broker_request(socket, *shared);
  if (!status) report("broker connection error", status.error());
}

}  // namespace

framework::Result<std::shared_ptr<BrokerServer>> BrokerServer::bind(net::any_io_executor executor,
                                                                    std::shared_ptr<Broker> broker,
                                                                    BrokerEvents events,
                                                                    ServerOptions options) {
  tcp::acceptor acceptor(net::make_strand(executor));
  boost::system::error_code ec;
  tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), options.port);
  acceptor.open(endpoint.protocol(), ec);
  // Lets a restart bind while old connections linger in TIME_WAIT; a live listener still
  // refuses the port (no SO_REUSEPORT).
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) return framework::fail(ec.message());
  auto shared = std::make_shared<Shared>();
  shared->broker = std::move(broker);
  shared->events = std::move(events);
  shared->options = options;
  shared->port = acceptor.local_endpoint().port();
  return std::shared_ptr<BrokerServer>(new BrokerServer(std::move(acceptor), std::move(shared)));
}

BrokerServer::BrokerServer(tcp::acceptor acceptor, std::shared_ptr<const Shared> shared)
    : acceptor_(std::move(acceptor)), shared_(std::move(shared)) {}

BrokerServer::~BrokerServer() = default;

uint16_t BrokerServer::port() const { return shared_->port; }

net::awaitable<void> BrokerServer::accept_loop() {
  auto executor = acceptor_.get_executor();
  net::steady_timer pause(executor);
  while (acceptor_.is_open()) {
    // Each connection on its own strand: its reads, timer and channel never run at once.
    tcp::socket socket(net::make_strand(Runtime::get().executor()));
    auto [ec] = co_await acceptor_.async_accept(socket, use_tuple);
    if (!acceptor_.is_open()) break;
    if (ec) {
      pause.expires_after(shared_->options.accept_retry);
      co_await pause.async_wait(use_tuple);
      continue;
    }
    auto socket_executor = socket.get_executor();
    net::co_spawn(socket_executor, broker_connection_task(std::move(socket), shared_),
                  [](std::exception_ptr e) {
                    if (e) Runtime::report_failure("broker connection error", e);
                  });
  }
}

void BrokerServer::start() {
  net::co_spawn(
      acceptor_.get_executor(),
      [self = shared_from_this()]() -> net::awaitable<void> { co_await self->accept_loop(); },
      [](std::exception_ptr e) {
        if (e) Runtime::report_failure("broker listener", e);
      });
}

void BrokerServer::stop() {
  net::post(acceptor_.get_executor(), [self = shared_from_this()] {
    boost::system::error_code ignored;
    self->acceptor_.close(ignored);
  });
}

net::awaitable<void> serve_broker(std::shared_ptr<Broker> broker, BrokerEvents events,
                                  ServerOptions options) {
  uint16_t port = options.port;
  auto notice = events.notice;
  auto server = BrokerServer::bind(co_await net::this_coro::executor, std::move(broker),
                                   std::move(events), options);
  if (!server) {
    report(fmt::format("broker can't listen on {}", port), server.error());
    notice("Claude broker is off", fmt::format("Port {} is already in use.", port));
    co_return;
  }
  co_await (*server)->accept_loop();
}

}  // namespace tovalo::broker
