/*
 * Gives application code its handles on the running program and carries that program from assembly
 * to exit. App and Window share one AppCore and forward to it; window operations, monitor queries
 * and clipboard writes cross to the main thread and block until they have run there. A Builder
 * collects services and callbacks, and build moves them into a new core, starts the backend and
 * then initialises the services. run_until_exit creates the windows inside the loop, runs the
 * setup step, and shuts the services down after the loop returns; run wraps it and ends the
 * process.
 */
#include "framework/app.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "app_core.hpp"
#include "base/report.hpp"
#include "paths.hpp"
#include "process.hpp"

namespace framework {

using detail::AppCore;
using detail::MainCall;

// ---- App ----

const Context& App::context() const { return core_->context; }

// The handle is a snapshot: the window may be destroyed right after the lookup, and later
// operations on the handle then fail with "window not found".
std::optional<Window> App::window(std::string_view label) const {
  auto id = core_->id_of(label);
  if (!id) return std::nullopt;
  return Window(core_, *id, std::string(label));
}

Result<Window> App::create_window(WindowDefinition definition) const {
  return core_->create_window(std::move(definition));
}

Status App::emit(std::string_view event, const Json& payload) const {
  return core_->emit(event, payload);
}

void App::post(std::function<void()> fn) const { core_->backend->post(std::move(fn)); }

bool App::on_main_thread() const { return core_->backend->on_main_thread(); }

// Blocks until fn has run on the main thread. An error means the loop ended first and fn never
// ran, so nothing it was to fill in has been set.
Status App::call_on_main_erased(std::function<void()> fn) const {
  return core_->call_on_main(std::move(fn));
}

// Off the main thread this only queues the quit and returns at once. The posted function holds its
// own reference to the core, since the App handle may be gone by the time it runs.
void App::exit(int code) const {
  auto core = core_;
  if (on_main_thread())
    core->backend->quit(code);
  else
    core->backend->post([core, code] { core->backend->quit(code); });
}

void App::restart() const {
  // Set before the quit, because run reads the flag as soon as the loop has returned and the
  // services are down.
  core_->restart_requested = true;
  exit(0);
}

bool App::restart_requested() const { return core_->restart_requested; }
bool App::loop_ended() const { return core_->has_ended(); }

Result<std::vector<Monitor>> App::available_monitors() const {
  // There are two layers of failure here: out is an error when the call couldn't reach the main
  // thread, while *out is the backend's own answer and is passed on as it is.
  auto out = call_on_main([&] { return core_->backend->available_monitors(); });
  if (!out) return fail(out.error());
  return *out;
}

Result<std::optional<Monitor>> App::primary_monitor() const {
  auto out = call_on_main([&] { return core_->backend->primary_monitor(); });
  if (!out) return fail(out.error());
  return *out;
}

Result<CursorPosition> App::cursor_position() const { return core_->backend->cursor_position(); }

Status App::write_clipboard_text(const std::string& text) const {
  auto out = call_on_main([&] { return core_->backend->write_clipboard_text(text); });
  if (!out) return fail(out.error());
  return *out;
}

Result<std::filesystem::path> App::app_data_dir() const {
  return detail::app_data_dir(core_->context.identity.identifier);
}

Result<std::filesystem::path> App::home_dir() const { return detail::home_dir(); }

Backend& App::backend() const { return *core_->backend; }

StateRegistry& App::states() const { return *core_->states; }

// The pointers are borrowed: the core keeps ownership, so they must not be deleted or kept longer
// than the core lives.
std::vector<Service*> App::services() const {
  std::vector<Service*> out;
  for (auto& s : core_->services) out.push_back(s.get());
  return out;
}

void App::missing_state(const char* type_name) {
  tovalo::base::report("state not registered", type_name);
  std::abort();
}

// ---- Window ----

#define FRAMEWORK_WINDOW_QUERY(type, name)                                         \
  Result<type> Window::name() const {                                              \
    return core_->with_window<type>(id_, [&](Backend& b) { return b.name(id_); }); \
  }
// Each entry runs the backend method of the same name through with_window, so it blocks the caller
// and fails if the window is gone. The void entries are actions that give back just success or an
// error.
FRAMEWORK_WINDOW_QUERY(PhysicalPosition, outer_position)
FRAMEWORK_WINDOW_QUERY(PhysicalPosition, inner_position)
FRAMEWORK_WINDOW_QUERY(PhysicalSize, inner_size)
FRAMEWORK_WINDOW_QUERY(PhysicalSize, outer_size)
FRAMEWORK_WINDOW_QUERY(double, scale_factor)
FRAMEWORK_WINDOW_QUERY(std::optional<Monitor>, current_monitor)
FRAMEWORK_WINDOW_QUERY(bool, is_visible)
FRAMEWORK_WINDOW_QUERY(bool, is_minimized)
FRAMEWORK_WINDOW_QUERY(bool, is_focused)
FRAMEWORK_WINDOW_QUERY(bool, is_focusable)
FRAMEWORK_WINDOW_QUERY(bool, ignores_cursor_events)
FRAMEWORK_WINDOW_QUERY(uint64_t, native_handle)
FRAMEWORK_WINDOW_QUERY(void, show)
FRAMEWORK_WINDOW_QUERY(void, hide)
FRAMEWORK_WINDOW_QUERY(void, unminimize)
FRAMEWORK_WINDOW_QUERY(void, minimize)
FRAMEWORK_WINDOW_QUERY(void, set_focus)
#undef FRAMEWORK_WINDOW_QUERY

#define FRAMEWORK_WINDOW_CHANGE(name, arg_type)                                           \
  Status Window::name(arg_type value) const {                                             \
    return core_->with_window<void>(id_, [&](Backend& b) { return b.name(id_, value); }); \
  }
FRAMEWORK_WINDOW_CHANGE(set_position, PhysicalPosition)
FRAMEWORK_WINDOW_CHANGE(set_size, PhysicalSize)
FRAMEWORK_WINDOW_CHANGE(set_focusable, bool)
FRAMEWORK_WINDOW_CHANGE(set_ignore_cursor_events, bool)
FRAMEWORK_WINDOW_CHANGE(set_input_region, PhysicalRect)
FRAMEWORK_WINDOW_CHANGE(set_opacity, double)
#undef FRAMEWORK_WINDOW_CHANGE

Status Window::set_blank(bool blank, std::function<void()> drawn) const {
  // drawn can be captured by reference and moved inside the operation because with_window doesn't
  // return before the operation has finished or been abandoned. If the window is gone, drawn is
  // dropped without being called.
  return core_->with_window<void>(
      id_, [&](Backend& b) { return b.set_blank(id_, blank, std::move(drawn)); });
}

Status Window::close() const {
  // The return type is spelled out because "return {}" gives the compiler nothing to deduce it
  // from.
  return core_->with_window<void>(id_, [&](Backend& b) -> Status {
    b.close_window(id_);
    return {};
  });
}

// ---- Builder ----

Builder::Builder() : states_(std::make_unique<StateRegistry>()) {}
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;

Builder& Builder::service(std::unique_ptr<Service> service) {
  services_.push_back(std::move(service));
  return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
  invoke_handler_ = std::move(handler);
  return *this;
}

Builder& Builder::setup(SetupStep step) {
  setup_ = std::move(step);
  return *this;
}

Builder& Builder::page_data(PageData provider) {
  page_data_ = std::move(provider);
  return *this;
}

// Moves the collected parts out of the builder, so a builder serves for one build. No window is
// created yet; that waits for the loop in run_until_exit.
Result<App> Builder::build(Context context, std::unique_ptr<Backend> backend) {
  if (!backend) return fail("no backend");
  auto core = std::make_shared<AppCore>();
  core->context = std::move(context);
  core->backend = std::move(backend);
  core->states = std::move(states_);
  core->services = std::move(services_);
  core->invoke_handler = std::move(invoke_handler_);
  core->setup = std::move(setup_);
  core->page_data = std::move(page_data_);

  auto data_dir = detail::app_data_dir(core->context.identity.identifier);
  if (!data_dir) return fail(data_dir.error());
  // The backend comes up before the services, since each service's init receives an App whose
  // calls go to that backend.
  if (auto status = core->backend->init(core->context, *core, *data_dir); !status)
    return fail(status.error());

  App app(core);
  // Services start in the order they were registered, and the first failure ends the build with
  // the service's name in front of its error.
  for (auto& service : core->services) {
    if (auto status = service->init(app); !status)
      return fail(fmt::format("{}: {}", service->name(), status.error()));
  }
  return app;
}

// ---- the loop ----

int run_until_exit(App& app, RunEventHandler on_event) {
  auto core = app.core();
  int code = core->backend->run([&] {
    for (const auto& definition : core->context.windows) {
      // A definition with create unset is skipped here but stays in the context, where
      // window_definition still finds it.
      if (!definition.create) continue;
      if (auto window = core->create_window(definition); !window) {
        tovalo::base::report("couldn't create the window " + definition.label, window.error());
        // Leaves the callback at once, so the remaining windows, the setup step and the Ready
        // event are all skipped.
        core->backend->quit(101);
        return;
      }
    }
    if (core->setup) {
      // The step runs inside the toolkit's loop, where an escaping exception would abort.
      std::optional<std::string> failure;
      try {
        if (auto status = core->setup(app); !status) failure = status.error();
      } catch (const std::exception& e) {
        failure = e.what();
      } catch (...) {
        failure = "unknown error";
      }
      if (failure) {
        tovalo::base::report("setup failed", *failure);
        core->backend->quit(101);
      }
    }
    if (on_event) on_event(app, RunEvent::Ready);
  });
  if (on_event) on_event(app, RunEvent::Exit);
  // Shuts down in reverse order of registration, so a service that relies on an earlier one stops
  // first. The Exit event has already been sent, while the services were still up.
  for (auto it = core->services.rbegin(); it != core->services.rend(); ++it) (*it)->shutdown();
  // Wakes the threads whose calls are still queued for the main thread; they get an error instead
  // of waiting forever.
  core->loop_ended();
  return code;
}

void run(App& app, RunEventHandler on_event) {
  int code = run_until_exit(app, std::move(on_event));
  // _Exit doesn't flush the stdio buffers, so output still held in them would be lost without
  // these calls.
  std::fflush(stdout);
  std::fflush(stderr);
  if (app.restart_requested()) {
    // The services have shut down (the single-instance lock is free), so the new program
    // starts as the only copy.
    tovalo::base::report("can't restart", detail::exec_self());
  }
  // Other threads (watchers, the runtime) run for the life of the process; static destructors
  // must not race them.
  std::_Exit(code);
}

}  // namespace framework
