#pragma once
// The program's start-up on the headless backend with the platform doubles, for the start-up
// tests: the same services and setup the program uses, and a plain HTTP GET to the broker.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/desktop.hpp"
#include "app/page_data.hpp"
#include "app/setup.hpp"
#include "assets.hpp"
#include "broker/broker.hpp"
#include "commands/dispatcher.hpp"
#include "context/context.hpp"
#include "eventually.hpp"
#include "fake_appbar_shell.hpp"
#include "fake_browser.hpp"
#include "fake_clock.hpp"
#include "fake_data_protection.hpp"
#include "fake_foreground.hpp"
#include "fake_media_sessions.hpp"
#include "fake_notification_listener.hpp"
#include "fake_notification_server.hpp"
#include "fake_notifying_apps.hpp"
#include "fake_pointer.hpp"
#include "fake_screen_capture.hpp"
#include "fake_sound_output.hpp"
#include "framework/clipboard.hpp"
#include "framework/headless_services.hpp"
#include "headless_app.hpp"
#include "shell/shortcut.hpp"

namespace tovalo {

inline DesktopServices fake_desktop() {
  DesktopServices d;
  d.pointer = std::make_unique<platform::FakePointer>();
  d.foreground = std::make_unique<platform::FakeForeground>();
  d.appbar_shell = std::make_unique<platform::FakeAppBarShell>();
  d.clock = std::make_shared<platform::FakeClock>();
  auto sessions = std::make_shared<platform::FakeMediaSessionManager>();
  d.media_sessions = [sessions]()
      -> tl::expected<std::shared_ptr<platform::MediaSessionManager>, platform::OsError> {
    return sessions;
  };
  auto listener = std::make_shared<platform::FakeNotificationListener>();
  d.notification_listener = [listener]()
      -> tl::expected<std::shared_ptr<platform::UserNotificationListener>, platform::OsError> {
    return listener;
  };
  d.notifying_apps = std::make_shared<platform::FakeNotifyingApps>();
  d.notification_server = std::make_shared<platform::FakeNotificationServer>();
  d.browser = std::make_shared<platform::FakeBrowser>();
  d.screen_capture = std::make_shared<platform::FakeScreenCapture>();
  d.data_protection = std::make_shared<platform::FakeDataProtection>();
  d.sound_output = std::make_shared<platform::FakeSoundOutput>();
  return d;
}

inline std::string http_get(uint16_t port, const std::string& path) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nConnection: close\r\n\r\n";
    (void)::send(fd, request.data(), request.size(), 0);
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, n);
  }
  ::close(fd);
  return reply;
}

// The program as it starts, on the headless backend; the accounts sealed by `protection` when
// given, else by the double.
inline std::unique_ptr<testing::HeadlessApp> start_program(
    std::shared_ptr<platform::DataProtection> protection = nullptr) {
  auto desktop = std::make_shared<DesktopServices>(fake_desktop());
  if (protection) desktop->data_protection = std::move(protection);
  return std::make_unique<testing::HeadlessApp>(
      build_context(embedded_assets()), [desktop](framework::Builder& b) {
        b.service(std::make_unique<framework::headless::HeadlessAutostart>());
        b.service(std::make_unique<framework::headless::HeadlessShortcuts>(on_shortcut));
        b.service(std::make_unique<framework::Clipboard>());
        b.service(std::make_unique<framework::headless::HeadlessTray>());
        register_early_states(b, *desktop);
        b.invoke_handler(invoke_handler);
        b.setup([desktop](framework::App& app) { return setup_app(app, *desktop); });
        b.page_data(page_data);
      });
}

// One test of this binary run in a process, and a network, of its own, with `variable` set:
// the broker's listener lives as long as the process and holds the fixed port, so each start
// but the first needs one. Its output, and whether it ended within `bound` and passed.
struct AloneRun {
  bool ended = false;
  bool passed = false;
  bool skipped = false;  // the port is taken here and a network of its own needs the superuser
  std::string output;
};
inline AloneRun run_alone(const std::string& filter, const std::string& variable,
                          std::chrono::seconds bound) {
  AloneRun run;
  if (::geteuid() != 0 && !http_get(broker::kBrokerPort, "/health").empty()) {
    run.skipped = true;
    return run;
  }
  const std::filesystem::path output = std::filesystem::temp_directory_path() /
                                       ("tovalo-alone-output-" + std::to_string(::getpid()));
  // Everything the child needs is made before the fork: other threads may hold locks.
  std::vector<std::string> variables;
  for (char** v = environ; *v; ++v) variables.emplace_back(*v);
  variables.push_back(variable);
  std::vector<char*> envp;
  for (auto& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);
  const std::string network = std::string(TOVALO_TEST_DATA) + "/../support/private-network";
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string gtest_filter = "--gtest_filter=" + filter;
  int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return run;
  pid_t child = ::fork();
  if (child == 0) {
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    ::execle(network.c_str(), network.c_str(), self.c_str(), gtest_filter.c_str(),
             static_cast<char*>(nullptr), envp.data());
    ::_exit(127);
  }
  ::close(fd);
  if (child < 0) return run;
  int status = 0;
  run.ended =
      testing::eventually([&] { return ::waitpid(child, &status, WNOHANG) == child; }, bound);
  if (!run.ended) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  std::ifstream in(output, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  run.output = text.str();
  std::filesystem::remove(output);
  run.passed = run.ended && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
               run.output.find("[  SKIPPED ]") == std::string::npos;
  return run;
}

}  // namespace tovalo
