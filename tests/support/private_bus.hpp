#pragma once
// A private D-Bus of the test's own (dbus-daemon started by the test) and a peer connection on
// it with a thread of its own, for tests that talk to real D-Bus services.

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace tovalo::testing {

// dbus-daemon in the foreground, its address read from the pipe it prints to.
class PrivateBus {
 public:
  // With a configuration file, a bus of that configuration; else a standard session bus.
  explicit PrivateBus(const std::string& config_file = {}) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    // Outliving a crashed test, a daemon holding the test's output would make its runner wait
    // for it until the time-out.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> argv = {"dbus-daemon", "--nofork", "--print-address=3"};
    argv.push_back(config_file.empty() ? "--session" : "--config-file=" + config_file);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, args.data(), environ) != 0)
      throw std::runtime_error("can't start dbus-daemon");
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') address_.push_back(c);
    close(fds[0]);
    if (address_.empty()) throw std::runtime_error("dbus-daemon printed no address");
  }
  ~PrivateBus() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  const std::string& address() const { return address_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = 0;
  std::string address_;
};

// A "bus" that takes connections and never says a word, for the bounds on connecting.
class SilentBus {
 public:
  explicit SilentBus(const std::filesystem::path& socket_path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket_path.c_str());
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd_, 4) != 0)
      throw std::runtime_error("can't listen on " + socket_path.string());
    address_ = "unix:path=" + socket_path.string();
  }
  ~SilentBus() {
    if (fd_ >= 0) ::close(fd_);
  }
  SilentBus(const SilentBus&) = delete;
  SilentBus& operator=(const SilentBus&) = delete;
  const std::string& address() const { return address_; }

 private:
  int fd_ = -1;
  std::string address_;
};

// A connection of a peer, with a thread whose main context serves it.
class PeerConnection {
 public:
  explicit PeerConnection(const std::string& address) {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    std::promise<void> ready;
    thread_ = std::thread([&] {
      g_main_context_push_thread_default(context_);
      GError* error = nullptr;
      connection_ = g_dbus_connection_new_for_address_sync(
          address.c_str(),
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, &error);
      if (error) g_error_free(error);
      ready.set_value();
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(context_);
    });
    ready.get_future().wait();
    if (!connection_) throw std::runtime_error("peer can't connect");
  }
  virtual ~PeerConnection() {
    stop();
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }
  GDBusConnection* connection() const { return connection_; }

  // Ends the serving thread. A peer with state of its own calls this first in its destructor:
  // its members go before this base does, and a call served meanwhile would read them freed.
  void stop() {
    if (!thread_.joinable()) return;
    g_main_loop_quit(loop_);
    thread_.join();
  }

  // Runs fn on the peer's thread and waits.
  void on_thread(std::function<void()> fn) {
    std::promise<void> done;
    auto* job = new std::pair<std::function<void()>, std::promise<void>*>(std::move(fn), &done);
    g_main_context_invoke(
        context_,
        [](gpointer data) -> gboolean {
          auto* j = static_cast<std::pair<std::function<void()>, std::promise<void>*>*>(data);
          j->first();
          j->second->set_value();
          delete j;
          return G_SOURCE_REMOVE;
        },
        job);
    done.get_future().wait();
  }

  void own_name(const std::string& name) {
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", name.c_str(), 4u), nullptr, G_DBUS_CALL_FLAGS_NONE,
        5000, nullptr, nullptr);
    if (!reply) throw std::runtime_error("can't own " + name);
    g_variant_unref(reply);
  }

 private:
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  std::thread thread_;
};

}  // namespace tovalo::testing
