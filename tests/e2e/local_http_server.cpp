/*
 * Binds a socket to the loopback address, then answers connections one at a time on its own thread
 * until the destructor stops it. The response is built once from the page, so a request's method
 * and path make no difference. The constructor returns with the socket already listening and the
 * port known.
 */
#include "local_http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace e2e {

LocalHttpServer::LocalHttpServer(std::string page) : page_(std::move(page)) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname reads back below.
  address.sin_port = 0;
  socklen_t size = sizeof address;
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      listen(listener_, 8) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    close(listener_);
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

LocalHttpServer::~LocalHttpServer() {
  stop_ = true;
  // Joining before the close keeps serve() from polling a closed descriptor.
  thread_.join();
  close(listener_);
}

void LocalHttpServer::serve() {
  const std::string response = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                               std::to_string(page_.size()) + "\r\nConnection: close\r\n\r\n" +
                               page_;
  while (!stop_) {
    pollfd fd{listener_, POLLIN, 0};
    if (poll(&fd, 1, 50) <= 0) continue;
    const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    // Counted on accept, so a client that sends nothing still counts.
    ++requests_;
    char buffer[4096];
    pollfd in{client, POLLIN, 0};
    if (poll(&in, 1, 1000) > 0) (void)!read(client, buffer, sizeof buffer);
    (void)!write(client, response.data(), response.size());
    close(client);
  }
}

}  // namespace e2e
