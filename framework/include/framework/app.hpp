#pragma once
// The application: builder, handle, event loop and the services every part of the host uses.

#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "framework/command.hpp"
#include "framework/context.hpp"
#include "framework/geometry.hpp"
#include "framework/result.hpp"
#include "framework/service.hpp"
#include "framework/state.hpp"
#include "framework/window.hpp"

namespace framework {

class Backend;

enum class RunEvent { Ready, Exit };

namespace detail {
class AppCore;
}

// A cheap, copyable handle to the running application; every copy refers to the same app.
class App {
 public:
  explicit App(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}

  const Context& context() const;

  // Windows by label; none when no such window exists (never made, or closed).
  std::optional<Window> window(std::string_view label) const;
  // Builds a window at run time; from any thread (the main thread builds it).
  Result<Window> create_window(WindowDefinition definition) const;

  // Broadcasts an event to every page listening for the name. It only queues the delivery and
  // never waits for the main thread, so callers may hold locks. Fails for a name outside
  // [A-Za-z0-9-/:_].
  Status emit(std::string_view event, const Json& payload) const;

  // Runs fn on the main thread, after everything posted before it.
  void post(std::function<void()> fn) const;
  bool on_main_thread() const;
  // Runs fn on the main thread and waits for its result; inline when already there. Fails when
  // the event loop has ended.
  template <class F>
  auto call_on_main(F&& fn) const -> Result<std::invoke_result_t<F>>;

  // Ends the event loop; the process ends with the code after the exit event.
  void exit(int code) const;
  // Whether the event loop has ended: threads that serve it can stop.
  bool loop_ended() const;
  // Ends the event loop like exit(0), then run() starts the program file found at start-up
  // again, with the same arguments, in place of this process.
  void restart() const;
  bool restart_requested() const;

  Result<std::vector<Monitor>> available_monitors() const;
  Result<std::optional<Monitor>> primary_monitor() const;
  Result<CursorPosition> cursor_position() const;

  Status write_clipboard_text(const std::string& text) const;

  // The per-user roaming data folder joined with the application identifier.
  Result<std::filesystem::path> app_data_dir() const;
  Result<std::filesystem::path> home_dir() const;

  template <class T>
  T* try_state() const {
    return states().find<T>();
  }
  // The registered value; a missing type is a programming error and stops the program.
  template <class T>
  T& state() const;
  // Registers a value at run time (the setup step); twice for one type stops the program.
  template <class T>
  T& manage(std::shared_ptr<T> value) const {
    return states().add(std::move(value));
  }

  template <class S>
  S* service() const {
    for (auto* s : services())
      if (auto* typed = dynamic_cast<S*>(s)) return typed;
    return nullptr;
  }

  Backend& backend() const;
  const std::shared_ptr<detail::AppCore>& core() const { return core_; }

 private:
  StateRegistry& states() const;
  std::vector<Service*> services() const;
  Status call_on_main_erased(std::function<void()> fn) const;
  [[noreturn]] static void missing_state(const char* type_name);

  std::shared_ptr<detail::AppCore> core_;
};

using SetupStep = std::function<Status(App&)>;
// What a page of the app scheme ("/index.html") is given in its document for its first drawing
// (see page_data.hpp), or nothing. Runs each time the page is served, on the serving thread.
using PageData = std::function<std::optional<Json>(App&, std::string_view path)>;
using RunEventHandler = std::function<void(App&, RunEvent)>;

class Builder {
 public:
  Builder();
  ~Builder();
  Builder(Builder&&) noexcept;

  Builder& service(std::unique_ptr<Service> service);
  template <class T>
  Builder& manage(std::shared_ptr<T> value) {
    states_->add(std::move(value));
    return *this;
  }
  Builder& invoke_handler(InvokeHandler handler);
  Builder& setup(SetupStep step);
  Builder& page_data(PageData provider);

  // Initialises the services in order and makes the app; the context's windows are made later,
  // when the loop is ready.
  Result<App> build(Context context, std::unique_ptr<Backend> backend);

 private:
  std::unique_ptr<StateRegistry> states_;
  std::vector<std::unique_ptr<Service>> services_;
  InvokeHandler invoke_handler_;
  SetupStep setup_;
  PageData page_data_;
};

// Runs the event loop on this thread until exit; returns the exit code (tests), or ends the
// process with it (run).
int run_until_exit(App& app, RunEventHandler on_event);
[[noreturn]] void run(App& app, RunEventHandler on_event);

// ---- templates ----

template <class T>
T& App::state() const {
  if (auto* value = try_state<T>()) return *value;
  missing_state(typeid(T).name());
}

template <class F>
auto App::call_on_main(F&& fn) const -> Result<std::invoke_result_t<F>> {
  using R = std::invoke_result_t<F>;
  if (on_main_thread()) {
    if constexpr (std::is_void_v<R>) {
      fn();
      return {};
    } else {
      return fn();
    }
  }
  if constexpr (std::is_void_v<R>) {
    return call_on_main_erased([&] { fn(); });
  } else {
    std::optional<R> out;
    auto status = call_on_main_erased([&] { out.emplace(fn()); });
    if (!status) return fail(status.error());
    return std::move(*out);
  }
}

}  // namespace framework
