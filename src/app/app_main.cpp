/*
 * Starts the program: it gathers services and handlers in a builder, builds the context on a
 * thread of its own, claims the single instance, then builds the application and runs its loop.
 * The session is chosen early because the shortcuts, the desktop services and the backend all come
 * from it. A failed step ends the process with one report, except the descriptor limit, which is
 * reported and passed over.
 */
#include "app/app_main.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include "app/descriptor_limit.hpp"
#include "app/desktop.hpp"
#include "app/page_data.hpp"
#include "app/session.hpp"
#include "app/session_parts.hpp"
#include "app/setup.hpp"
#include "assets.hpp"
#include "base/report.hpp"
#include "commands/dispatcher.hpp"
#include "context/context.hpp"
#include "endpoints.hpp"
#include "events/outbox.hpp"
#include "framework/clipboard.hpp"
#include "framework/gtk.hpp"
#include "framework/gtk_services.hpp"
#include "framework/single_instance.hpp"
#include "framework/updater.hpp"
#include "framework/updater/embedded_version.hpp"
#include "platform/linux/wayland_globals.hpp"
#include "shell/second_start.hpp"
#include "shell/shortcut.hpp"
#include "updater/http_fetch.hpp"

// Read by an older copy's updater from this file before it installs it in its own place.
FRAMEWORK_EMBED_VERSION(TOVALO_VERSION_TEXT);

namespace tovalo {

namespace {

// 8 * 1024 * 1024 = 8,388,608 bytes. The error text for a failed thread start names the size too,
// so change both together.
constexpr size_t kContextStack = 8 * 1024 * 1024;

// _Exit ends the process at once with status 101: no destructors, no atexit handlers, so nothing
// half built is torn down.
[[noreturn]] void fail_start(const std::string& message) {
  base::report(message);
  std::_Exit(101);
}

// Carries the assets to the thread and the outcome back: a context on success, or the exception's
// text in `error`.
struct ContextJob {
  framework::AssetTable assets;
  std::optional<framework::Context> context;
  std::string error;
};

void* run_context_job(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  // An exception that left a thread's start function would terminate the process, so its text is
  // stored for the waiting side to return as an ordinary failure.
  try {
    job->context = build_context(std::move(job->assets));
  } catch (const std::exception& e) {
    job->error = e.what();
  }
  return nullptr;
}

}  // namespace

framework::Result<framework::Context> build_context_on_large_stack(framework::AssetTable assets) {
  ContextJob job{std::move(assets), std::nullopt, {}};
  pthread_attr_t attr;
  pthread_t thread;
  // The chain stops at the first call that fails, so `started` is true only when the thread exists
  // and may be joined.
  bool started = pthread_attr_init(&attr) == 0 &&
                 pthread_attr_setstacksize(&attr, kContextStack) == 0 &&
                 pthread_create(&thread, &attr, run_context_job, &job) == 0;
  pthread_attr_destroy(&attr);
  if (!started) return framework::fail("unable to create thread with 8MiB stack");
  // The thread works on `job`, which lives in this stack frame: the join must come before the
  // result is read and before this function returns.
  pthread_join(thread, nullptr);
  if (!job.context)
    return framework::fail("the application context failed during its creation: " + job.error);
  return std::move(*job.context);
}

namespace {

// Keeps an unset variable (none) apart from one set to an empty string, and copies the text, since
// getenv's pointer may not survive later changes to the environment.
std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

void app_main() {
  // X11 has no counterpart of letting every process take the foreground: the window manager
  // decides, and the bar asks for the focus explicitly when typing starts.
  if (auto error = raise_descriptor_limit(); !error.empty())
    base::report("can't raise the limit of open files", error);
  framework::Builder builder;
  builder.service(std::make_unique<framework::SingleInstance>(on_second_start));
  builder.service(framework::gtk::make_autostart("Tovalo", {}));
  const auto session = choose_session({environment, platform::wayland_globals});
  if (!session) fail_start("error while building Tovalo: " + session.error());
  auto parts = session_parts(*session);
  builder.service(std::move(parts.shortcuts));
  builder.service(std::make_unique<framework::Clipboard>());
  builder.service(std::make_unique<framework::UpdaterService>(make_update_fetch()));
  // The tray is the framework's too; the program builds its menu last in the setup step.
  builder.service(framework::gtk::make_tray());
  // The early states and the setup step work on the same services: the lambda below captures a
  // copy of this pointer, not of what it points to.
  auto desktop = parts.desktop;
  register_early_states(builder, *desktop);
  builder.invoke_handler(invoke_handler);
  builder.setup([desktop](framework::App& app) { return setup_app(app, *desktop); });
  builder.page_data(page_data);

  try {
    // Comes before the single-instance claim, which needs the identifier held in the context.
    auto context = build_context_on_large_stack(embedded_assets());
    if (!context) fail_start(context.error());
    // Before the build opens the display: a second start without one still hands over.
    if (auto guard = framework::SingleInstance::claim(context->identity.identifier); !guard)
      fail_start("error while building Tovalo: single-instance: " + guard.error());

    // Takes the context's content, so its identity must be read before this line. The backend is
    // made only here, after the claim has succeeded.
    auto app = builder.build(std::move(*context), parts.backend());
    if (!app) fail_start("error while building Tovalo: " + app.error());
    framework::run(*app, on_run_event);
  } catch (const std::exception& e) {
    fail_start(std::string("error while building Tovalo: ") + e.what());
  } catch (...) {
    fail_start("error while building Tovalo: unknown error");
  }
}

}  // namespace tovalo
