#pragma once
// The framework's shared core behind every App handle: the registry of windows and page
// listeners, the bridge, and the calls that cross to the main thread.

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "framework/app.hpp"
#include "framework/backend.hpp"

namespace framework::detail {

// A function waiting to run on the main thread for a caller that blocks on it.
struct MainCall {
  enum class Phase { queued, running, done, cancelled };
  std::mutex mutex;
  std::condition_variable changed;
  Phase phase = Phase::queued;
};

class AppCore : public BackendHost, public std::enable_shared_from_this<AppCore> {
 public:
  Context context;
  std::unique_ptr<Backend> backend;
  std::unique_ptr<StateRegistry> states;
  std::vector<std::unique_ptr<Service>> services;
  InvokeHandler invoke_handler;
  SetupStep setup;
  PageData page_data;
  std::atomic<bool> restart_requested{false};

  App app() { return App(shared_from_this()); }

  // ---- windows ----
  std::optional<std::string> label_of(WindowId id) const;
  std::optional<WindowId> id_of(std::string_view label) const;
  Result<Window> create_window(WindowDefinition definition);
  // Runs a window operation on the main thread, failing when the window is gone.
  template <class T, class F>
  Result<T> with_window(WindowId id, F&& op);

  // ---- main thread ----
  Status call_on_main(std::function<void()> fn);
  void loop_ended();
  bool has_ended() const { return ended_.load(); }

  // ---- events ----
  Status emit(std::string_view event, const Json& payload);

  // ---- BackendHost ----
  void page_message(WindowId window, const PageOrigin& origin, std::string message,
                    std::function<void(Result<Json>)> reply) override;
  std::optional<ServedAsset> serve(std::string_view path) override;
  void window_destroyed(WindowId window) override;

 private:
  struct Listener {
    WindowId window;
    uint64_t event_id;
    uint64_t handler;
    std::string event;
  };

  void handle_plugin(WindowId window, const std::string& label, std::string_view operation,
                     const Json& args, Reply reply);
  Result<Json> window_query(WindowId window, std::string_view operation);

  mutable std::mutex windows_mutex_;
  std::map<WindowId, std::string> windows_;

  std::mutex listeners_mutex_;
  std::vector<Listener> listeners_;
  uint64_t next_event_id_ = 1;

  std::mutex calls_mutex_;
  std::set<std::shared_ptr<MainCall>> calls_;
  std::atomic<bool> ended_{false};
};

template <class T, class F>
Result<T> AppCore::with_window(WindowId id, F&& op) {
  Result<T> out = fail("window not found");
  auto status = call_on_main([&] {
    if (!label_of(id)) return;
    out = op(*backend);
  });
  if (!status) return fail(status.error());
  return out;
}

bool valid_event_name(std::string_view name);

}  // namespace framework::detail
