#include "accounts/sign_in_listener.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <list>
#include <memory>
#include <optional>

#include "net/socket_owner.hpp"

namespace tovalo::accounts {

namespace {

using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// What the connections of one wait share. Everything runs on one strand.
struct Wait {
  tcp::acceptor* acceptor = nullptr;  // cleared when the wait ends
  std::string path, start_path, cookie, service_name;
  SignInConsent consent;
  bool start_used = false;
  bool cancelled = false;
  std::optional<CallbackQuery> callback;
  std::list<std::shared_ptr<tcp::socket>> open;  // oldest first

  SignInRoutes routes() const { return {path, start_path, cookie, consent.state}; }
};

void close_socket(tcp::socket& socket) {
  boost::system::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
}

asio::awaitable<void> read_and_answer(std::shared_ptr<Wait> wait, tcp::socket& socket) {
  std::string buffer;
  char chunk[4096];
  SignInStep step;
  for (;;) {
    size_t room = std::min(sizeof chunk, kSignInHeadLimit - buffer.size());
    auto [ec, n] = co_await socket.async_read_some(asio::buffer(chunk, room), use_tuple);
    // A peer that hangs up, resets or fails before its head is complete is only dropped: one
    // connection's fault ends nobody else's sign-in.
    if (ec) co_return;
    buffer.append(chunk, n);
    step = examine_sign_in_request(buffer, wait->routes(), wait->service_name);
    if (step.kind != SignInStep::Kind::more) break;
  }
  if (wait->callback || !wait->acceptor) co_return;  // the wait ended meanwhile
  if (step.kind == SignInStep::Kind::start) {
    step.answer = wait->start_used ? sign_in_used_answer()
                                   : sign_in_start_answer(wait->consent.url, wait->cookie);
    wait->start_used = true;
  }
  bool ends = step.kind == SignInStep::Kind::callback;
  if (ends) {
    wait->callback = std::move(step.query);  // nothing else can end the wait now
    // The end of the wait closes the open connections: not this one, whose page goes out first.
    wait->open.remove_if([&](const auto& open) { return open.get() == &socket; });
  }
  if (!step.answer.empty())  // a failure to write is ignored
    co_await asio::async_write(socket, asio::buffer(step.answer), use_tuple);
  if (ends && wait->acceptor) wait->acceptor->cancel();  // the accept loop returns the query
}

asio::awaitable<void> serve_connection(std::shared_ptr<Wait> wait,
                                       std::shared_ptr<tcp::socket> socket) {
  asio::steady_timer deadline(co_await asio::this_coro::executor, kSignInConnectionDeadline);
  co_await (read_and_answer(wait, *socket) || deadline.async_wait(use_tuple));
  close_socket(*socket);
  wait->open.remove(socket);
}

asio::awaitable<framework::Result<CallbackQuery>> accept_until_callback(
    std::shared_ptr<Wait> wait) {
  auto executor = co_await asio::this_coro::executor;
  for (;;) {
    if (wait->cancelled) co_return framework::fail(kSignInCancelled);
    auto [ec, accepted] = co_await wait->acceptor->async_accept(use_tuple);
    if (wait->callback) co_return std::move(*wait->callback);
    if (wait->cancelled) co_return framework::fail(kSignInCancelled);
    if (ec) co_return framework::fail(ec.message());
    // Another user of the machine can connect to 127.0.0.1 as well: it gets nothing.
    if (!http::peer_is_this_user(accepted)) {
      close_socket(accepted);
      continue;
    }
    if (wait->open.size() >= kSignInConnections) close_socket(*wait->open.front());
    auto socket = std::make_shared<tcp::socket>(std::move(accepted));
    wait->open.push_back(socket);
    asio::co_spawn(executor, serve_connection(wait, socket), asio::detached);
  }
}

asio::awaitable<framework::Result<CallbackQuery>> run_wait(std::shared_ptr<Wait> wait,
                                                           std::chrono::milliseconds limit) {
  asio::steady_timer deadline(co_await asio::this_coro::executor, limit);
  // Both branches end as values, so whichever finishes first wins at once.
  auto first = co_await (accept_until_callback(wait) || deadline.async_wait(use_tuple));
  boost::system::error_code ignored;
  wait->acceptor->close(ignored);
  wait->acceptor = nullptr;
  for (auto& socket : std::list(wait->open)) close_socket(*socket);
  if (first.index() == 1) co_return framework::fail(kSignInTimedOut);
  co_return std::move(std::get<0>(first));
}

}  // namespace

framework::Result<SignInListener> listen_for_sign_in(const asio::any_io_executor& executor,
                                                     std::string path, uint16_t port,
                                                     const http::RandomSource& random) {
  tcp::acceptor acceptor(executor);
  boost::system::error_code ec;
  tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return framework::fail("can't listen for the sign-in: " + ec.message());
  auto local = acceptor.local_endpoint(ec);
  if (ec) return framework::fail(ec.message());
  SignInListener listener{std::move(acceptor), local.port(), std::move(path), {}, {}, {}, {}};
  std::string origin = "http://127.0.0.1:" + std::to_string(listener.port);
  listener.redirect_uri = origin + listener.path;
  listener.start_path = "/sign-in/" + http::base64url_encode(random(24));
  listener.start_url = origin + listener.start_path;
  listener.cookie = http::base64url_encode(random(24));
  return listener;
}

asio::awaitable<framework::Result<CallbackQuery>> wait_for_sign_in(
    SignInListener listener, std::string service_name, SignInConsent consent,
    std::chrono::milliseconds limit, std::shared_ptr<SignInCancel> cancel) {
  auto wait = std::make_shared<Wait>();
  wait->acceptor = &listener.acceptor;
  wait->path = listener.path;
  wait->start_path = listener.start_path;
  wait->cookie = listener.cookie;
  wait->service_name = std::move(service_name);
  wait->consent = std::move(consent);
  // The connections run beside the wait; one strand keeps their shared state in order.
  auto strand = asio::make_strand(listener.acceptor.get_executor());
  // Ends the accept on the strand, where the wait's state lives; a cancel that comes before
  // the accept begins is seen by the loop's own test.
  if (cancel)
    cancel->on_cancel([wait, strand] {
      asio::post(strand, [wait] {
        wait->cancelled = true;
        if (wait->acceptor) wait->acceptor->cancel();
      });
    });
  co_return co_await asio::co_spawn(strand, run_wait(wait, limit), asio::use_awaitable);
}

}  // namespace tovalo::accounts
