#pragma once
// Peers for the broker's listener: a plain blocking socket client that can send anything,
// half-close or hang up, curl as the real HTTP client, and a recorder of the broker's events.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "broker/server.hpp"

namespace tovalo::broker::test_support {

using namespace std::chrono_literals;

class Connection {
 public:
  explicit Connection(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~Connection() { close(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool connected() const { return connected_; }

  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  void half_close() { ::shutdown(fd_, SHUT_WR); }
  // Hangs up; with `reset` the peer sees a connection reset instead of an orderly end.
  void close(bool reset = false) {
    if (fd_ < 0) return;
    if (reset) {
      linger l{1, 0};
      ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    ::close(fd_);
    fd_ = -1;
  }

  // True once the peer has closed or reset the connection; what it sent before is read and
  // dropped. Never waits.
  bool closed_by_peer() {
    char buf[4096];
    for (;;) {
      ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) continue;
      if (n == 0) return true;
      return errno != EAGAIN && errno != EWOULDBLOCK;
    }
  }

  // Everything until the peer closes, or what came before the limit.
  std::string read_all(std::chrono::milliseconds limit = 10s) {
    std::string out;
    auto deadline = std::chrono::steady_clock::now() + limit;
    char buf[4096];
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// Runs curl and returns what it printed (-i: the response head and body).
inline std::string curl(const std::string& args) {
  std::string command = "curl -s -i --max-time 30 " + args + " 2>&1";
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

inline std::string response(int status, const char* reason, const char* type,
                            const std::string& body) {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: " + type +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
         body;
}

class Recorder {
 public:
  static BrokerEvents events(const std::shared_ptr<Recorder>& self) {
    BrokerEvents e;
    e.permission = [self](const PendingPermission& p) {
      self->add([&] { self->permissions_.push_back(p); });
    };
    e.permission_cancel = [self](const std::string& id) {
      self->add([&] { self->cancels_.push_back(id); });
    };
    e.notice = [self](const std::string& t, const std::string& b) {
      self->add([&] { self->notices_.emplace_back(t, b); });
    };
    return e;
  }

  // Waits until at least `n` permission events arrived; false at the limit.
  bool wait_permissions(size_t n, std::chrono::milliseconds limit = 10s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return permissions_.size() >= n; });
  }
  bool wait_cancels(size_t n, std::chrono::milliseconds limit = 10s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return cancels_.size() >= n; });
  }
  bool wait_notices(size_t n, std::chrono::milliseconds limit = 10s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return notices_.size() >= n; });
  }

  std::vector<PendingPermission> permissions() {
    std::lock_guard lock(mutex_);
    return permissions_;
  }
  std::vector<std::string> cancels() {
    std::lock_guard lock(mutex_);
    return cancels_;
  }
  std::vector<std::pair<std::string, std::string>> notices() {
    std::lock_guard lock(mutex_);
    return notices_;
  }

 private:
  template <class F>
  void add(F f) {
    {
      std::lock_guard lock(mutex_);
      f();
    }
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<PendingPermission> permissions_;
  std::vector<std::string> cancels_;
  std::vector<std::pair<std::string, std::string>> notices_;
};

}  // namespace tovalo::broker::test_support
