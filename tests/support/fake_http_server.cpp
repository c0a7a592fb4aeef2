/*
 * Accepts loopback connections on one thread and gives each its own thread, which reads one
 * request, records it, picks a route, writes the scripted reply and closes. mutex_ guards the
 * routes, the recorded requests, the open sockets, the connection threads and the release
 * generation; changed_ wakes whoever waits for a request, a release or the stop. Handlers run
 * outside that lock, so a slow one doesn't hold up other connections. A route has to be set before
 * the request it answers has been read.
 */
#include "fake_http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "framework/updater.hpp"

namespace tovalo::testing {

namespace {

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A send may take only part of the data, so it goes on from the offset reached. MSG_NOSIGNAL makes
// a closed peer an error return; a SIGPIPE would end the whole test process.
bool send_all(int fd, const std::string& data) {
  size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return false;
    off += static_cast<size_t>(n);
  }
  return true;
}

// Any status a test picks gets a reason phrase; the clients read only the number.
std::string reason(int status) {
  auto known = framework::http_reason(status);
  return known.empty() ? "Status" : std::string(known);
}

// Reads one request (head, then a Content-Length body); none when the peer closes first.
std::optional<RecordedRequest> read_request(int fd) {
  std::string buf;
  char tmp[8192];
  size_t head_end;
  // A recv can stop anywhere, even inside the blank line, so the whole buffer is searched each
  // time. Bytes past the blank line are the start of the body.
  while ((head_end = buf.find("\r\n\r\n")) == std::string::npos) {
    ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
    if (n <= 0) return std::nullopt;
    buf.append(tmp, static_cast<size_t>(n));
  }
  RecordedRequest r;
  std::string head = buf.substr(0, head_end);
  size_t line_end = head.find("\r\n");
  std::string first = head.substr(0, line_end);
  // The target lies between the first and last space: "GET /a?b=1 HTTP/1.1" has them at 3 and 10,
  // which gives "/a?b=1". With fewer than two spaces the request counts as none.
  auto sp1 = first.find(' '), sp2 = first.rfind(' ');
  if (sp1 == std::string::npos || sp2 == sp1) return std::nullopt;
  r.method = first.substr(0, sp1);
  r.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
  size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    size_t end = head.find("\r\n", pos);
    if (end == std::string::npos) end = head.size();
    std::string line = head.substr(pos, end - pos);
    auto colon = line.find(':');
    if (colon != std::string::npos) {
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(" \t"));
      r.headers.emplace_back(line.substr(0, colon), value);
    }
    pos = end + 2;
  }
  size_t length = 0;
  if (auto cl = r.header("Content-Length")) length = std::stoul(*cl);
  r.body = buf.substr(head_end + 4);
  while (r.body.size() < length) {
    ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
    if (n <= 0) return std::nullopt;
    r.body.append(tmp, static_cast<size_t>(n));
  }
  // Bytes beyond the declared length are dropped, so without a Content-Length the body is empty.
  r.body.resize(length);
  return r;
}

}  // namespace

std::optional<std::string> RecordedRequest::header(const std::string& name) const {
  for (const auto& [n, v] : headers) {
    if (lower(n) == lower(name)) return v;
  }
  return std::nullopt;
}

Reply Reply::json(int status, std::string body) {
  return text(status, std::move(body), "application/json");
}

Reply Reply::text(int status, std::string body, std::string type) {
  Reply r;
  r.status = status;
  r.headers.emplace_back("Content-Type", std::move(type));
  r.body = std::move(body);
  return r;
}

FakeHttpServer::FakeHttpServer(uint16_t port) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("fake server: socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  // A constructor that throws gets no destructor call, so the socket is closed here before the
  // throw.
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 64) != 0) {
    ::close(listen_fd_);
    throw std::runtime_error("fake server: bind");
  }
  // For port 0 the kernel picks the number at bind; it is read back for port() and origin().
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

FakeHttpServer::~FakeHttpServer() { stop(); }

std::string FakeHttpServer::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakeHttpServer::route(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard lock(mutex_);
  routes_[method + " " + path] = std::move(handler);
}

void FakeHttpServer::route(const std::string& method, const std::string& path, Reply reply) {
  route(method, path, [reply](const RecordedRequest&) { return reply; });
}

std::vector<RecordedRequest> FakeHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

size_t FakeHttpServer::hits(const std::string& method, const std::string& path) const {
  std::lock_guard lock(mutex_);
  // The path is compared as written: "/a" counts "/a?x=1" too, but a trailing "*" is no wildcard
  // here.
  return std::count_if(requests_.begin(), requests_.end(), [&](const RecordedRequest& r) {
    return r.method == method && r.path() == path;
  });
}

bool FakeHttpServer::wait_for_requests(size_t n, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return requests_.size() >= n; });
}

void FakeHttpServer::release() {
  std::lock_guard lock(mutex_);
  // A counter, not a flag: each hang compares it with the value taken when its request was
  // recorded, so nothing has to be reset for later hangs.
  ++release_generation_;
  changed_.notify_all();
}

void FakeHttpServer::stop() {
  if (stopping_.exchange(true)) return;
  ::shutdown(listen_fd_, SHUT_RDWR);
  // The acceptor is joined before connections_ is emptied, so no connection thread can be added
  // after the swap and left unjoined.
  if (acceptor_.joinable()) acceptor_.join();
  ::close(listen_fd_);
  std::vector<std::thread> threads;
  {
    // Shutting the sockets down ends blocked reads and writes. The joins wait until the lock is
    // released, because each connection thread needs it to finish.
    std::lock_guard lock(mutex_);
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
    threads.swap(connections_);
    changed_.notify_all();
  }
  for (auto& t : threads) t.join();
}

void FakeHttpServer::accept_loop() {
  while (!stopping_) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (stopping_ || errno != EINTR) return;
      continue;
    }
    std::lock_guard lock(mutex_);
    // stop() may have begun between the accept and the lock; a connection that late is dropped.
    if (stopping_) {
      ::close(fd);
      return;
    }
    open_fds_.push_back(fd);
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

void FakeHttpServer::serve(int fd) {
  auto finish = [this, fd] {
    {
      std::lock_guard lock(mutex_);
      // Taken off the list before the close: the kernel may reuse the number at once, and stop()
      // would then shut down a stranger's socket.
      open_fds_.erase(std::remove(open_fds_.begin(), open_fds_.end(), fd), open_fds_.end());
    }
    ::close(fd);
  };
  auto request = read_request(fd);
  if (!request) return finish();
  Handler handler;
  uint64_t generation;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(*request);
    auto it = routes_.find(request->method + " " + request->path());
    if (it != routes_.end()) handler = it->second;
    // An exact route wins over wildcards. Among those the first in key order wins: for "/a/b/c",
    // "GET /a*" comes before "GET /a/b*".
    for (auto p = routes_.begin(); !handler && p != routes_.end(); ++p) {
      const std::string& key = p->first;
      std::string wanted = request->method + " " + request->path();
      if (!key.empty() && key.back() == '*' && wanted.rfind(key.substr(0, key.size() - 1), 0) == 0)
        handler = p->second;
    }
    // Taken under the same lock that records the request, so a test that sees the request and then
    // calls release() ends its hang even if that hasn't started yet.
    generation = release_generation_;
    changed_.notify_all();
  }
  Reply reply = handler ? handler(*request) : Reply::text(404, "no route");

  bool ok = true;
  if (reply.send_head) {
    std::string head =
        "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
    for (const auto& [n, v] : reply.headers) head += n + ": " + v + "\r\n";
    bool chunked = !reply.chunks.empty();
    if (chunked) {
      head += "Transfer-Encoding: chunked\r\n";
    } else {
      // A cut reply promises 100 bytes more than it sends: a body of 20 is declared as 120, and
      // the client sees the connection end early.
      size_t declared = reply.body.size() + (reply.ending == Reply::Ending::cut ? 100 : 0);
      head += "Content-Length: " + std::to_string(declared) + "\r\n";
    }
    head += "Connection: close\r\n\r\n";
    ok = send_all(fd, head);
    if (chunked) {
      for (const auto& c : reply.chunks) {
        if (!ok || stopping_) break;
        if (c.pause_before.count() > 0) {
          std::unique_lock lock(mutex_);
          // Only the stop ends a pause early; a release wakes it, but the rest of the pause is
          // still waited out.
          changed_.wait_for(lock, c.pause_before, [&] { return stopping_.load(); });
        }
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", c.data.size());
        // The size goes first, in hex: 26 bytes are announced as "1a". Empty data would give the
        // same bytes as the closing chunk and end the stream.
        std::string framed = size + c.data + "\r\n";
        for (size_t i = 0; i < c.repeat && ok && !stopping_; ++i) ok = send_all(fd, framed);
      }
      // Without this closing chunk the client knows the stream is incomplete, which is how a
      // chunked reply is cut.
      if (ok && reply.ending == Reply::Ending::complete) ok = send_all(fd, "0\r\n\r\n");
    } else if (ok) {
      ok = send_all(fd, reply.body);
    }
  }
  switch (reply.ending) {
    case Reply::Ending::complete:
    case Reply::Ending::cut:
      ::shutdown(fd, SHUT_WR);
      break;
    case Reply::Ending::hang:
      // After a failed send the peer is already gone, so there is no hold and peer_closes_ stays
      // as it was.
      if (ok) hang(fd, generation);
      break;
    case Reply::Ending::reset: {
      linger l{1, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
      break;
    }
  }
  finish();
}

// The condition variable can't watch a socket, so the wait runs in steps of 20 ms with a poll that
// doesn't block between them.
void FakeHttpServer::hang(int fd, uint64_t generation) {
  // Holds until released or stopped, noticing when the client gives up.
  while (true) {
    {
      std::unique_lock lock(mutex_);
      if (changed_.wait_for(lock, std::chrono::milliseconds(20),
                            [&] { return stopping_.load() || release_generation_ != generation; }))
        return;
    }
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) > 0) {
      char tmp[256];
      // Zero is an orderly close and a negative result an error such as a reset; both count as the
      // peer closing. Bytes that do arrive are thrown away and the hold goes on.
      if (::recv(fd, tmp, sizeof tmp, MSG_DONTWAIT) <= 0) {
        ++peer_closes_;
        return;
      }
    }
  }
}

}  // namespace tovalo::testing
