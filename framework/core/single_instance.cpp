// The running copy holds an exclusive lock on <runtime dir>/<identifier>.lock and listens on
// <identifier>.sock beside it. A second start finds the lock taken, sends its working folder
// and arguments over the socket, waits for the acknowledgement and ends with code 0 (code 1,
// with a line, when the message was not taken).

#include "framework/single_instance.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

#include "base/report.hpp"
#include "framework/app.hpp"
#include "paths.hpp"
#include "process.hpp"

namespace framework {

namespace {

constexpr size_t kMaxMessage = 64 * 1024;
// The running copy's limit for reading one hand-over.
constexpr auto kReadLimit = std::chrono::seconds(2);
// The second start's wait for the acknowledgement: room for a few held connections ahead of it.
constexpr auto kAckLimit = std::chrono::seconds(15);

std::vector<std::string>& process_arguments() {
  static std::vector<std::string> args;
  return args;
}

std::string errno_text() { return std::strerror(errno); }

Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.native().size() >= sizeof addr.sun_path) return fail("socket path too long");
  std::memcpy(addr.sun_path, path.c_str(), path.native().size() + 1);
  return addr;
}

void set_timeouts(int fd, std::chrono::milliseconds limit) {
  timeval tv{static_cast<time_t>(limit.count() / 1000),
             static_cast<suseconds_t>((limit.count() % 1000) * 1000)};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

enum class HandOver { delivered, refused, not_listening };

const char* hand_over_text(HandOver outcome) {
  return outcome == HandOver::not_listening ? "the running copy does not listen"
                                            : "the running copy did not take the message";
}

// Sends the hand-over message. Only a copy that does not listen yet is worth another try: one
// that took the connection has answered, or refused the message for good.
HandOver hand_over(const std::filesystem::path& socket_path, const std::string& message) {
  auto addr = socket_address(socket_path);
  if (!addr) return HandOver::refused;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return HandOver::refused;
  set_timeouts(fd, kAckLimit);
  if (connect(fd, reinterpret_cast<sockaddr*>(&*addr), sizeof *addr) != 0) {
    close(fd);
    return HandOver::not_listening;
  }
  char ack = 0;
  bool ok = write_all(fd, message) && shutdown(fd, SHUT_WR) == 0 && recv(fd, &ack, 1, 0) == 1 &&
            ack == '1';
  close(fd);
  return ok ? HandOver::delivered : HandOver::refused;
}

// The guard taken before the application is built, so that a second start hands over before
// anything needs the display.
struct Claimed {
  std::string identifier;
  int lock_fd = -1;
};

Claimed& claimed() {
  static Claimed c;
  return c;
}

// Takes the lock of the identifier; when another copy holds it, hands over and ends the process:
// with code 0 once the running copy took the message, else with a line and code 1.
Result<int> take_guard(const std::string& identifier) {
  auto dir = detail::runtime_dir();
  if (!dir) return fail(dir.error());
  auto lock_path = *dir / (identifier + ".lock");
  int lock_fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd < 0) return fail(fmt::format("can't open {}: {}", lock_path.string(), errno_text()));
  if (flock(lock_fd, LOCK_EX | LOCK_NB) == 0) return lock_fd;
  if (errno != EWOULDBLOCK) {
    auto error = fmt::format("can't lock {}: {}", lock_path.string(), errno_text());
    close(lock_fd);
    return fail(error);
  }
  // Another copy runs. It may still be starting and not listen yet: try for a while.
  char cwd[4096] = "";
  if (!getcwd(cwd, sizeof cwd)) cwd[0] = '\0';
  Json message = {{"cwd", cwd}, {"args", process_arguments()}};
  std::string text = message.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
  int code = 1;
  if (text.size() > kMaxMessage) {
    tovalo::base::report("second start",
                         fmt::format("hand-over message too large ({} bytes)", text.size()));
  } else {
    const auto socket_path = *dir / (identifier + ".sock");
    auto outcome = HandOver::not_listening;
    for (int attempt = 0; attempt < 50; ++attempt) {
      outcome = hand_over(socket_path, text);
      if (outcome != HandOver::not_listening) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (outcome == HandOver::delivered)
      code = 0;
    else
      tovalo::base::report("second start", hand_over_text(outcome));
  }
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

}  // namespace

void set_process_arguments(int argc, char** argv) {
  process_arguments().assign(argv + (argc > 0 ? 1 : 0), argv + argc);
  detail::record_command_line(argc, argv);
}

struct SingleInstance::Impl {
  Callback callback;
  int lock_fd = -1;
  int listen_fd = -1;
  std::filesystem::path socket_path;
  std::thread acceptor;

  void serve(App app) {
    for (;;) {
      int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;  // shut down
      }
      receive(app, fd);
      close(fd);
    }
  }

  void receive(App& app, int fd) {
    ucred peer{};
    socklen_t len = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != getuid()) return;
    // One deadline for the whole message: connections are taken one at a time, so a peer
    // that trickles bytes must not hold off every later start.
    set_timeouts(fd, kReadLimit);
    const auto until = std::chrono::steady_clock::now() + kReadLimit;
    std::string data;
    char buf[4096];
    while (data.size() <= kMaxMessage) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      pollfd p{fd, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      data.append(buf, static_cast<size_t>(n));
      if (data.find('\n') != std::string::npos) break;
    }
    Json message = Json::parse(data.substr(0, data.find('\n')), nullptr, false);
    std::vector<std::string> args;
    std::string cwd;
    bool valid = message.is_object() && message.contains("cwd") && message["cwd"].is_string() &&
                 message.contains("args") && message["args"].is_array();
    if (valid) {
      cwd = message["cwd"].get<std::string>();
      for (const auto& a : message["args"]) {
        if (!a.is_string()) {
          valid = false;
          break;
        }
        args.push_back(a.get<std::string>());
      }
    }
    if (!valid) {
      tovalo::base::report("second start", "unreadable hand-over message");
      (void)write_all(fd, "0");  // refused: the sender must not try again
      return;
    }
    (void)write_all(fd, "1");
    app.post([cb = callback, app, args = std::move(args), cwd = std::move(cwd)]() mutable {
      cb(app, std::move(args), std::move(cwd));
    });
  }
};

SingleInstance::SingleInstance(Callback callback) : impl_(std::make_unique<Impl>()) {
  impl_->callback = std::move(callback);
}

SingleInstance::~SingleInstance() { shutdown(); }

Status SingleInstance::claim(const std::string& identifier) {
  auto& c = claimed();
  if (c.lock_fd >= 0) return {};
  auto fd = take_guard(identifier);
  if (!fd) return fail(fd.error());
  c.identifier = identifier;
  c.lock_fd = *fd;
  return {};
}

Status SingleInstance::init(App& app) {
  auto dir = detail::runtime_dir();
  if (!dir) return fail(dir.error());
  const auto& id = app.context().identity.identifier;
  impl_->socket_path = *dir / (id + ".sock");

  auto& c = claimed();
  if (c.lock_fd >= 0 && c.identifier == id) {
    impl_->lock_fd = std::exchange(c.lock_fd, -1);
  } else {
    auto fd = take_guard(id);
    if (!fd) return fail(fd.error());
    impl_->lock_fd = *fd;
  }

  auto addr = socket_address(impl_->socket_path);
  if (!addr) return fail(addr.error());
  unlink(impl_->socket_path.c_str());  // left by a copy that ended without cleaning up
  impl_->listen_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (impl_->listen_fd < 0 ||
      bind(impl_->listen_fd, reinterpret_cast<sockaddr*>(&*addr), sizeof *addr) != 0 ||
      listen(impl_->listen_fd, 8) != 0)
    return fail(fmt::format("can't listen on {}: {}", impl_->socket_path.string(), errno_text()));
  chmod(impl_->socket_path.c_str(), 0600);
  impl_->acceptor = std::thread([impl = impl_.get(), app] { impl->serve(app); });
  return {};
}

void SingleInstance::shutdown() {
  if (impl_->listen_fd >= 0) {
    ::shutdown(impl_->listen_fd, SHUT_RDWR);  // wakes the acceptor
    if (impl_->acceptor.joinable()) impl_->acceptor.join();
    close(impl_->listen_fd);
    impl_->listen_fd = -1;
    unlink(impl_->socket_path.c_str());
  }
  if (impl_->lock_fd >= 0) {
    close(impl_->lock_fd);
    impl_->lock_fd = -1;
  }
}

}  // namespace framework
