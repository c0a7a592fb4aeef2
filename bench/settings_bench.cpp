// The settings commands on the thread that delivers page calls: set_settings (decode, sanitise,
// save with fsync and rename, swap, apply, announce) and get_settings, 1,000 calls each, with
// both pages listening for settings:changed. Prints the median and the worst call.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <vector>

#include "commands/dispatcher.hpp"
#include "context/context.hpp"
#include "events/outbox.hpp"
#include "headless_app.hpp"
#include "settings/commands.hpp"
#include "settings/file.hpp"
#include "settings/json.hpp"
#include "settings/store.hpp"

namespace {

using namespace tovalo;
using Clock = std::chrono::steady_clock;

constexpr int kCalls = 1000;

// Posts the whole loop to the backend and blocks on the future until it ends. That wait is what
// lets the lambda capture `done`, `name` and `args` by reference. Called from the thread that runs
// the posted work, it would wait for itself.
std::vector<double> time_calls(testing::HeadlessApp& host, const std::string& name,
                               const std::function<Json(int)>& args) {
  std::promise<std::vector<double>> done;
  host.backend().post([&] {
    std::vector<double> micros;
    for (int i = 0; i < kCalls; ++i) {
      bool answered = false;
      // Built before the clock starts, so making the arguments, JSON included, isn't timed.
      framework::CommandRequest request{
          name, args(i), "settings",
          framework::Reply([&](framework::Result<Json> r) { answered = r.has_value(); })};
      auto start = Clock::now();
      invoke_handler(host.app(), request);
      micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
      // `answered` is read as soon as the handler returns, so a reply that is an error or comes
      // later counts as failed. The call's time stays in the results either way.
      if (!answered) std::fprintf(stderr, "%s failed\n", name.c_str());
    }
    done.set_value(std::move(micros));
  });
  return done.get_future().get();
}

// Takes a copy to sort and needs at least one value. With 1,000 calls the median is element 500
// and the p99 element 990.
void report(const char* name, std::vector<double> micros) {
  std::sort(micros.begin(), micros.end());
  std::printf("%-14s median %8.1f us   p99 %8.1f us   worst %8.1f us\n", name,
              micros[micros.size() / 2], micros[micros.size() * 99 / 100], micros.back());
}

}  // namespace

int main(int argc, char** argv) {
  // Whichever directory is used, one given as an argument included, is deleted with all its
  // contents at the end. The process id keeps simultaneous runs apart.
  std::filesystem::path dir = argc > 1 ? argv[1]
                                       : std::filesystem::temp_directory_path() /
                                             ("tovalo-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  framework::Context context = build_context({});
  framework::WindowDefinition settings_window;
  settings_window.label = kSettingsLabel;
  settings_window.url = "settings.html";
  context.windows.push_back(settings_window);
  auto store = std::make_shared<SettingsStore>(dir / "settings.json", default_settings());
  auto bodies = std::make_shared<CommandBodies>();
  add_settings_commands(*bodies);
  testing::HeadlessApp host(context, [&](framework::Builder& b) {
    b.manage(std::make_shared<Outbox>());
    b.manage(store);
    b.manage(bodies);
    b.invoke_handler(invoke_handler);
  });
  for (auto page : {"nubo", "settings"})
    (void)host.call(page, "plugin:event.listen", {{"event", "settings:changed"}, {"handler", 1}});

  Settings base = default_settings();
  base.notifications.blocked_apps = {"Slack", "Teams", "Discord", "Mail"};
  // Each call's settings differ from those of the one before: call 49 has offset 0 and scale 1.29,
  // call 50 offset 1 and scale 1.30. The pair would first repeat after 2,940 calls.
  report("set_settings", time_calls(host, "set_settings", [&](int i) {
           Settings s = base;
           s.display.top_offset = i % 49;
           s.display.scale = 0.8 + (i % 60) / 100.0;
           return Json{{"settings", settings_to_json(s)}};
         }));
  report("get_settings", time_calls(host, "get_settings", [](int) { return Json::object(); }));
  // Stopped before the directory that holds its settings file is removed.
  host.stop();
  std::filesystem::remove_all(dir);
}
