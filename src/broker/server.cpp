#include "broker/server.hpp"

#include <fmt/format.h>
#include <malloc.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <cstdio>
#include <list>
#include <mutex>
#include <optional>
#include <variant>

#include "app/runtime.hpp"
#include "base/report.hpp"
#include "base/utf8.hpp"
#include "broker/hook_input.hpp"
#include "broker/routes.hpp"
#include "broker/tool_call.hpp"

namespace tovalo::broker {

namespace {

using net::ip::tcp;
using namespace net::experimental::awaitable_operators;
constexpr auto use_tuple = net::as_tuple(net::use_awaitable);

// The hook keeps sending nothing while it waits; small reads only notice that it is gone.
constexpr size_t kWatchRead = 512;

void report(std::string_view what, std::string_view error) { tovalo::base::report(what, error); }

}  // namespace

// One accepted connection, as the accept loop sees it to make room.
struct ConnectionSlot {
  net::any_io_executor strand;        // the connection's own
  tcp::socket* socket = nullptr;      // set and cleared by its task, read only on the strand
  bool shown_token = false;           // on the strand: a close posted for room spares it then
  std::atomic<bool> released{false};  // its slot given back: when dropped for room, or at its end
  std::atomic<std::chrono::steady_clock::rep> active{0};  // the last read, as steady ticks
  void touch() { active = std::chrono::steady_clock::now().time_since_epoch().count(); }
};

struct BrokerServer::Shared {
  std::shared_ptr<Broker> broker;
  BrokerEvents events;
  ServerOptions options;
  uint16_t port = 0;  // the bound port, which the Host check names
  mutable std::atomic<size_t> connections{0};
  mutable std::atomic<size_t> buffered{0};
  // Rejected requests since the last notice, and when it was posted.
  mutable std::mutex rejected_mutex;
  mutable size_t rejected = 0;
  mutable std::optional<std::chrono::steady_clock::time_point> rejected_noticed;
  // The connections that haven't shown the token yet: the ones that may be dropped for room.
  mutable std::mutex anonymous_mutex;
  mutable std::list<std::shared_ptr<ConnectionSlot>> anonymous;
  // Failed connections since the last line about them, and when it was written.
  mutable size_t failed = 0;
  mutable std::optional<std::chrono::steady_clock::time_point> failed_said;

  // A dropped connection gives its slot back at once, not when its close has run on its strand:
  // otherwise a burst of connections on a busy machine finds every anonymous one already
  // being dropped and the full count still standing, and is refused, the hook's among them.
  void release(ConnectionSlot& slot) const {
    if (!slot.released.exchange(true)) --connections;
  }
  // On the connection's strand, once it has shown the token.
  void forget(const std::shared_ptr<ConnectionSlot>& slot) const {
    slot->shown_token = true;
    std::lock_guard lock(anonymous_mutex);
    anonymous.remove(slot);
  }
  // Closes the idlest anonymous connection; false when there is none.
  bool drop_idlest() const {
    std::shared_ptr<ConnectionSlot> idlest;
    {
      std::lock_guard lock(anonymous_mutex);
      auto it = std::min_element(anonymous.begin(), anonymous.end(), [](auto& a, auto& b) {
        return a->active.load() < b->active.load();
      });
      if (it == anonymous.end()) return false;
      idlest = *it;
      anonymous.erase(it);
    }
    release(*idlest);
    // The connection may show the token before the close runs on its strand: it is then the
    // hook's own and stays, and the room is made a moment later by its end instead.
    net::post(idlest->strand, [idlest] {
      boost::system::error_code ignored;
      if (idlest->socket && !idlest->shown_token) idlest->socket->close(ignored);
    });
    return true;
  }
};

namespace {

using Shared = BrokerServer::Shared;

// A parse error quotes what it read, which can be most of a megabyte of body: the peer gets
// the start of it, which says what went wrong, and not its own bytes back.
constexpr size_t kRefusalBytes = 1024;
std::string refusal_text(std::string_view error) {
  std::string_view kept = base::cut_utf8(error, kRefusalBytes);
  return kept.size() == error.size() ? std::string(error) : std::string(kept) + "…";
}

// Bodies from this size are parsed off the workers.
constexpr size_t kParseAsideFrom = 64 * 1024;

// Bodies above this give their memory back to the system once they are gone.
constexpr size_t kTrimAfter = 1024 * 1024;

// The share of the buffer budget that one connection holds while its request is read and parsed.
class BufferLease {
 public:
  explicit BufferLease(const Shared& shared) : shared_(shared) {}
  ~BufferLease() { release(); }
  BufferLease(const BufferLease&) = delete;
  BufferLease& operator=(const BufferLease&) = delete;

  bool grow(size_t n) {
    size_t limit = shared_.options.max_buffered;
    size_t used = shared_.buffered.load();
    do {
      if (used + n > limit) return false;
    } while (!shared_.buffered.compare_exchange_weak(used, used + n));
    held_ += n;
    return true;
  }
  void release() {
    if (held_ == 0) return;
    shared_.buffered -= held_;
    if (held_ >= kTrimAfter) ::malloc_trim(0);
    held_ = 0;
  }

 private:
  const Shared& shared_;
  size_t held_ = 0;
};

// Reads until the reader has the head (with `resume` false) or the whole request; a read
// that fails is the error.
net::awaitable<framework::Result<RequestReader::Progress>> read_request(tcp::socket& socket,
                                                                        RequestReader& reader,
                                                                        BufferLease& lease,
                                                                        bool resume,
                                                                        ConnectionSlot& slot) {
  using Progress = RequestReader::Progress;
  std::array<char, kReadChunk> chunk;
  auto progress = resume ? reader.resume() : Progress::more;
  for (;;) {
    if (progress == Progress::done || progress == Progress::head) co_return progress;
    if (progress == Progress::failed) co_return framework::fail(reader.error());
    auto [ec, n] = co_await socket.async_read_some(net::buffer(chunk), use_tuple);
    if (n > 0) slot.touch();
    if (n > 0 && !lease.grow(n)) co_return framework::fail("body too large");
    progress = n > 0 ? reader.feed(std::string_view(chunk.data(), n)) : Progress::more;
    if (progress == Progress::more && ec) {
      if (ec != net::error::eof) co_return framework::fail(ec.message());
      progress = reader.end_of_stream();
    }
  }
}

// One deadline for the head and the body together.
net::awaitable<framework::Result<RequestReader::Progress>> read_request_until(
    tcp::socket& socket, RequestReader& reader, BufferLease& lease, bool resume,
    std::chrono::steady_clock::time_point until, ConnectionSlot& slot) {
  net::steady_timer deadline(socket.get_executor(), until);
  auto first = co_await (read_request(socket, reader, lease, resume, slot) ||
                         deadline.async_wait(use_tuple));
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

// A large body is parsed on the blocking pool: eight bodies of megabytes at once must not take
// every worker, which also answer /health and every other connection.
template <class F>
net::awaitable<std::invoke_result_t<F>> parse_aside(const std::string& body, F parse) {
  if (body.size() < kParseAsideFrom) co_return parse();
  co_return co_await run_blocking(std::move(parse));
}

struct ParsedPermission {
  framework::Result<HookInput> input;
  framework::Result<ToolCall> call;
};

net::awaitable<framework::Status> permission_flow(tcp::socket& socket, HttpRequest request,
                                                  const Shared& shared, BufferLease& lease) {
  auto parsed = co_await parse_aside(request.body, [&body = request.body] {
    auto input = parse_hook_input(body);
    // Kept so that the tool's completion hook can withdraw a request answered in the terminal.
    framework::Result<ToolCall> call = framework::fail("");
    if (input) call = parse_tool_call(body);
    return ParsedPermission{std::move(input), std::move(call)};
  });
  auto& input = parsed.input;
  auto& call = parsed.call;
  if (!input)
    co_return co_await answer(socket, text_response(400, refusal_text(input.error())),
                              shared.options);
  request = {};  // the wait is long; the body is not needed for it
  lease.release();

  std::string id = claude_request_id();
  PendingPermission pending = make_pending_permission(id, std::move(*input));
  auto channel = shared.broker->register_request(socket.get_executor(), id,
                                                 call ? std::move(*call) : ToolCall{});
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

// PostToolUse or PostToolUseFailure: the tool ran, so a request for that very call that still
// waits was answered in the terminal. Its card goes, as after a hang-up.
net::awaitable<framework::Status> tool_done_flow(tcp::socket& socket, HttpRequest request,
                                                 const Shared& shared, BufferLease& lease) {
  auto call =
      co_await parse_aside(request.body, [&body = request.body] { return parse_tool_call(body); });
  request = {};
  lease.release();
  if (!call)
    co_return co_await answer(socket, text_response(400, refusal_text(call.error())),
                              shared.options);
  for (const auto& id : shared.broker->withdraw_tool_call(*call))
    shared.events.permission_cancel(id);
  // Named: GCC 12 frees a braced temporary inside co_await twice.
  const HttpResponse done = {200, kApplicationJson, "{}"};
  co_return co_await answer(socket, done, shared.options);
}

// A flood of wrong tokens must not flood the bar: one notice at most per interval, which counts
// the rejections since the one before.
void notice_rejected(const Shared& shared) {
  size_t count = 0;
  {
    std::lock_guard lock(shared.rejected_mutex);
    ++shared.rejected;
    auto now = shared.options.now();
    if (shared.rejected_noticed &&
        now - *shared.rejected_noticed < shared.options.rejected_notice_every)
      return;
    shared.rejected_noticed = now;
    count = std::exchange(shared.rejected, 0);
  }
  std::string body = kRejectedBody;
  if (count > 1) body += fmt::format(" ({} requests rejected since the last notice.)", count);
  shared.events.notice(kRejectedTitle, body);
}

net::awaitable<framework::Status> handle_broker_request(
    tcp::socket& socket, const Shared& shared, const std::shared_ptr<ConnectionSlot>& slot) {
  BufferLease lease(shared);
  auto now = std::chrono::steady_clock::now();
  auto until = now + shared.options.read_deadline;
  // The guard, the route and the token are judged on the head alone: a peer without the token
  // never gets the broker to hold its body.
  RequestReader reader(shared.options.limits, RequestReader::AtHead::pause);
  auto head = co_await read_request_until(
      socket, reader, lease, false, std::min(until, now + shared.options.head_deadline), *slot);
  if (!head) {
    lease.release();
    co_return co_await answer(socket, text_response(400, head.error()), shared.options);
  }

  Route route = route_request(reader.head(), shared.port);
  if (route != Route::permission && route != Route::tool_done) {
    lease.release();
    co_return co_await answer(socket, route_response(route), shared.options);
  }
  if (!token_matches(*shared.broker, authorization_header(reader.head().headers))) {
    lease.release();
    notice_rejected(shared);
    co_return co_await answer(socket, bad_token_response(), shared.options);
  }
  shared.forget(slot);  // the hook's own: never dropped to make room

  auto body = co_await read_request_until(socket, reader, lease, true, until, *slot);
  if (!body) {
    lease.release();
    co_return co_await answer(socket, text_response(400, body.error()), shared.options);
  }
  HttpRequest request = reader.take();
  if (route == Route::tool_done)
    co_return co_await tool_done_flow(socket, std::move(request), shared, lease);
  co_return co_await permission_flow(socket, std::move(request), shared, lease);
}

// Any local process can reset connection after connection: one line a minute at most, which
// counts the failures since the one before.
void report_connection_failure(const Shared& shared, const std::string& error) {
  size_t count = 0;
  {
    std::lock_guard lock(shared.anonymous_mutex);
    ++shared.failed;
    auto now = std::chrono::steady_clock::now();
    if (shared.failed_said && now - *shared.failed_said < std::chrono::minutes(1)) return;
    shared.failed_said = now;
    count = std::exchange(shared.failed, 0);
  }
  report("broker connection error",
         count > 1 ? fmt::format("{} ({} connections failed since the last line)", error, count)
                   : error);
}

net::awaitable<void> broker_connection_task(tcp::socket socket,
                                            std::shared_ptr<const Shared> shared,
                                            std::shared_ptr<ConnectionSlot> slot) {
  slot->socket = &socket;
  auto status = co_await handle_broker_request(socket, *shared, slot);
  shared->forget(slot);
  slot->socket = nullptr;
  if (!status) report_connection_failure(*shared, status.error());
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

size_t BrokerServer::connections() const { return shared_->connections.load(); }

size_t BrokerServer::buffered_bytes() const { return shared_->buffered.load(); }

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
    if (shared_->connections.load() >= shared_->options.max_connections &&
        !shared_->drop_idlest()) {
      boost::system::error_code ignored;
      socket.close(ignored);
      continue;
    }
    ++shared_->connections;
    auto socket_executor = socket.get_executor();
    auto slot = std::make_shared<ConnectionSlot>();
    slot->strand = socket_executor;
    slot->touch();
    {
      std::lock_guard lock(shared_->anonymous_mutex);
      shared_->anonymous.push_back(slot);
    }
    net::co_spawn(socket_executor, broker_connection_task(std::move(socket), shared_, slot),
                  [shared = shared_, slot](std::exception_ptr e) {
                    shared->release(*slot);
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
