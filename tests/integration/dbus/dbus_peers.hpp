#pragma once
// Real peers on a private session bus of the test's own: the bus itself (dbus-daemon started by
// the test), an MPRIS player, a notification server, notify-send, and a headless app whose
// nubo page listens to the events under test.

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "events/outbox.hpp"
#include "eventually.hpp"
#include "headless_app.hpp"
#include "nubo_context.hpp"
#include "private_bus.hpp"

extern char** environ;

namespace tovalo::testing {

namespace fs = std::filesystem;

inline fs::path make_temp_dir(const char* tag) {
  std::string pattern =
      (fs::temp_directory_path() / (std::string("tovalo-") + tag + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

inline void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A 1×1 PNG.
inline std::string tiny_png() {
  static const unsigned char kPng[] = {
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
      0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
      0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x44, 0x41, 0x54, 0x78,
      0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0x00, 0x05, 0x00, 0x01, 0xFF, 0x89, 0x99,
      0x3D, 0x1D, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  return std::string(reinterpret_cast<const char*>(kPng), sizeof kPng);
}

// Runs a program to its end; returns its exit status.
inline int run_program(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The bus of this test binary, started on first use; the program's code finds it through
// DBUS_SESSION_BUS_ADDRESS, as it would find the user's.
// The daemon ends with the binary: the watchers' threads are never joined, so it is stopped
// at exit rather than by a destructor.
inline const PrivateBus& session_bus() {
  static PrivateBus* bus = [] {
    auto* b = new PrivateBus();
    setenv("DBUS_SESSION_BUS_ADDRESS", b->address().c_str(), 1);
    static pid_t pid = b->pid();
    std::atexit([] { kill(pid, SIGTERM); });
    return b;
  }();
  return *bus;
}

// A headless app whose nubo page listens to an event; the Outbox is ready from the start.
class ListeningApp {
 public:
  explicit ListeningApp(std::vector<std::string> events,
                        std::function<void(framework::Builder&)> configure = {})
      : host_(context(), [configure](framework::Builder& b) {
          b.manage(std::make_shared<Outbox>());
          if (configure) configure(b);
        }) {
    host_.app().state<Outbox>().flush(host_.app());
    uint64_t handler = 1;
    for (const auto& event : events) {
      auto id =
          host_.call("nubo", "plugin:event.listen",
                     {{"event", event}, {"target", {{"kind", "Any"}}}, {"handler", handler++}});
      if (!id) throw std::runtime_error(id.error());
    }
  }

  framework::App& app() { return host_.app(); }

  std::vector<framework::headless::Delivery> deliveries() {
    host_.drain();
    return host_.backend().deliveries(*host_.backend().find("nubo"));
  }
  std::vector<framework::Json> payloads(const std::string& event) {
    std::vector<framework::Json> out;
    for (auto& d : deliveries())
      if (d.event == event) out.push_back(d.payload);
    return out;
  }
  // Waits until a payload of the event satisfies the test, at most `limit`.
  std::optional<framework::Json> wait_for(const std::string& event,
                                          const std::function<bool(const framework::Json&)>& test,
                                          std::chrono::seconds limit = kStateWait) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      for (auto& p : payloads(event))
        if (test(p)) return p;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
  }

 private:
  static framework::Context context() { return nubo_context("test.tovalo.watchers"); }
  HeadlessApp host_;
};

}  // namespace tovalo::testing
