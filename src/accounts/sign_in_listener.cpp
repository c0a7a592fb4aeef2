#include "accounts/sign_in_listener.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "net/form.hpp"
#include "net/request_head.hpp"

namespace tovalo::accounts {

namespace {

using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

constexpr size_t kHeadBuffer = 16384;
constexpr size_t kHeaderSlots = 32;
constexpr char kNotFound[] =
    "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// What one connection came to.
enum class Served { dropped, not_found, callback, failed };

struct ConnectionResult {
  Served served = Served::dropped;
  CallbackQuery query;
  std::string error;
};

asio::awaitable<ConnectionResult> serve_connection(tcp::socket& socket, const std::string& path,
                                                   const std::string& service_name) {
  ConnectionResult result;
  std::string buffer;
  std::optional<http::RequestHead> head;
  char chunk[4096];
  while (!head) {
    size_t room = std::min(sizeof chunk, kHeadBuffer - buffer.size());
    if (room == 0) co_return result;  // a full buffer without a complete head
    auto [ec, n] = co_await socket.async_read_some(asio::buffer(chunk, room), use_tuple);
    if (ec == asio::error::eof || ec == asio::error::connection_reset) co_return result;
    if (ec) {
      result.served = Served::failed;
      result.error = ec.message();
      co_return result;
    }
    buffer.append(chunk, n);
    auto parsed = http::parse_request_head(buffer, kHeaderSlots);
    if (!parsed) co_return result;  // malformed: dropped without an answer
    head = std::move(*parsed);
  }

  std::string_view target = head->target;
  auto mark = target.find('?');
  std::string_view route = target.substr(0, mark);
  if (route != path) {
    co_await asio::async_write(socket, asio::buffer(std::string_view(kNotFound)), use_tuple);
    result.served = Served::not_found;
    co_return result;
  }
  result.query = decode_callback_query(mark == std::string_view::npos ? std::string_view()
                                                                      : target.substr(mark + 1));
  std::string page = sign_in_page(service_name, result.query.count("error") > 0);
  std::string answer =
      "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: "
      "no-store\r\nReferrer-Policy: no-referrer\r\nContent-Length: " +
      std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page;
  co_await asio::async_write(socket, asio::buffer(answer), use_tuple);  // failure ignored
  result.served = Served::callback;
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
    if (result.served == Served::failed) co_return framework::fail(result.error);
    if (result.served == Served::callback) co_return std::move(result.query);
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

CallbackQuery decode_callback_query(std::string_view query) {
  CallbackQuery out;
  if (query.empty()) return out;
  size_t start = 0;
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    std::string_view piece = query.substr(start, end - start);
    auto eq = piece.find('=');
    auto name = http::form_decode(piece.substr(0, eq));
    auto value =
        http::form_decode(eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1));
    if (name && value) out[*name] = *value;
    start = end + 1;
  }
  return out;
}

std::string sign_in_page(std::string_view service_name, bool error) {
  std::string heading = std::string(service_name) + (error ? " wasn't connected" : " is connected");
  std::string sentence = error ? "You can close this tab and try again from Tovalo's Settings."
                               : "You can close this tab and go back to what you were doing.";
  return "<!doctype html><meta charset=utf-8><title>Tovalo</title><body "
         "style=\"margin:0;display:grid;place-items:center;min-height:100vh;background:#f2f5ee;"
         "color:#16261b;font:16px/1.5 'Segoe UI',system-ui,sans-serif\"><div "
         "style=\"text-align:center;max-width:32ch\"><h1 "
         "style=\"font-weight:600;font-size:24px;margin:0 0 8px\">" +
         heading + "</h1><p style=\"margin:0;color:#3b4a3f\">" + sentence + "</p></div>";
}

}  // namespace tovalo::accounts
