#include "accounts/sign_in_listener.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

namespace tovalo::accounts {

namespace {

using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

struct ConnectionResult {
  SignInStep step;
  std::string error;  // a read error, which ends the wait
};

asio::awaitable<ConnectionResult> serve_connection(tcp::socket& socket, const std::string& path,
                                                   const std::string& service_name) {
  ConnectionResult result;
  std::string buffer;
  char chunk[4096];
  for (;;) {
    size_t room = std::min(sizeof chunk, kSignInHeadLimit - buffer.size());
    auto [ec, n] = co_await socket.async_read_some(asio::buffer(chunk, room), use_tuple);
    // A peer that hangs up (or resets) before its head is complete is only dropped.
    if (ec == asio::error::eof || ec == asio::error::connection_reset) co_return result;
    if (ec) {
      result.error = ec.message();
      co_return result;
    }
    buffer.append(chunk, n);
    result.step = examine_sign_in_request(buffer, path, service_name);
    if (result.step.kind != SignInStep::Kind::more) break;
  }
  if (!result.step.answer.empty())  // a failure to write is ignored
    co_await asio::async_write(socket, asio::buffer(result.step.answer), use_tuple);
  co_return result;
}

asio::awaitable<framework::Result<CallbackQuery>> accept_until_callback(
    SignInListener& listener, const std::string& service_name) {
  for (;;) {
    auto [ec, socket] = co_await listener.acceptor.async_accept(use_tuple);
    if (ec) co_return framework::fail(ec.message());
    auto result = co_await serve_connection(socket, listener.path, service_name);
    boost::system::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
    if (!result.error.empty()) co_return framework::fail(result.error);
    if (result.step.kind == SignInStep::Kind::callback) co_return std::move(result.step.query);
  }
}

}  // namespace

framework::Result<SignInListener> listen_for_sign_in(const asio::any_io_executor& executor,
                                                     std::string path, uint16_t port) {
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
  SignInListener listener{std::move(acceptor), local.port(), std::move(path), {}};
  listener.redirect_uri = "http://127.0.0.1:" + std::to_string(listener.port) + listener.path;
  return listener;
}

asio::awaitable<framework::Result<CallbackQuery>> wait_for_sign_in(
    SignInListener listener, std::string service_name, std::chrono::milliseconds limit) {
  asio::steady_timer deadline(listener.acceptor.get_executor(), limit);
  // Both branches end as values, so whichever finishes first wins at once.
  auto first =
      co_await (accept_until_callback(listener, service_name) || deadline.async_wait(use_tuple));
  boost::system::error_code ignored;
  listener.acceptor.close(ignored);
  if (first.index() == 1) co_return framework::fail(kSignInTimedOut);
  co_return std::move(std::get<0>(first));
}

}  // namespace tovalo::accounts
