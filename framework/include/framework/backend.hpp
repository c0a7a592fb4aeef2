#pragma once
// What a backend (GTK/WebKitGTK, or headless for tests) implements. Only the framework core
// calls it; every window call arrives on the main thread, except post() and on_main_thread().

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/context.hpp"
#include "framework/geometry.hpp"
#include "framework/result.hpp"
#include "framework/window.hpp"

namespace framework {

// Where a page message came from, as the backend saw it.
struct PageOrigin {
  std::string url;         // the document's address
  bool main_frame = true;  // false for a message from a sub-frame
};

// The scripts the framework injects into every page of its own at document start, in order.
// Their SHA-256 hashes are the asset table's global script hashes.
const std::vector<std::string>& injected_scripts();

// The scheme and origin of pages served by the host.
inline constexpr std::string_view kAppScheme = "app";
inline constexpr std::string_view kAppOrigin = "app://localhost";

// What the core offers the backend.
class BackendHost {
 public:
  virtual ~BackendHost() = default;
  // A page sent a bridge message (JSON text {"cmd", "args"}); reply exactly once, from any thread.
  virtual void page_message(WindowId window, const PageOrigin& origin, std::string message,
                            std::function<void(Result<Json>)> reply) = 0;
  // A request to the app scheme for this path ("/index.html").
  virtual std::optional<ServedAsset> serve(std::string_view path) = 0;
  // The user or the system closed a window; it is gone from the registry.
  virtual void window_destroyed(WindowId window) = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Called once by the builder, on the main thread, before anything else.
  virtual Status init(const Context& context, BackendHost& host,
                      const std::filesystem::path& data_dir) = 0;
  // Runs the loop on this thread; calls on_ready once the loop runs; returns the exit code.
  virtual int run(std::function<void()> on_ready) = 0;
  virtual void quit(int code) = 0;
  // Thread-safe, FIFO.
  virtual void post(std::function<void()> fn) = 0;
  virtual bool on_main_thread() const = 0;

  virtual Result<WindowId> create_window(const WindowDefinition& definition) = 0;
  virtual void close_window(WindowId window) = 0;
  virtual Status eval(WindowId window, const std::string& script) = 0;

  virtual Result<PhysicalPosition> outer_position(WindowId window) = 0;
  virtual Result<PhysicalPosition> inner_position(WindowId window) = 0;
  virtual Result<PhysicalSize> inner_size(WindowId window) = 0;
  virtual Result<PhysicalSize> outer_size(WindowId window) = 0;
  virtual Result<double> scale_factor(WindowId window) = 0;
  virtual Result<std::optional<Monitor>> current_monitor(WindowId window) = 0;
  virtual Result<bool> is_visible(WindowId window) = 0;
  virtual Result<bool> is_minimized(WindowId window) = 0;
  virtual Result<bool> is_focused(WindowId window) = 0;
  virtual Result<bool> is_focusable(WindowId window) = 0;
  virtual Result<bool> ignores_cursor_events(WindowId window) = 0;
  virtual Result<uint64_t> native_handle(WindowId window) = 0;

  virtual Status set_position(WindowId window, PhysicalPosition position) = 0;
  virtual Status set_size(WindowId window, PhysicalSize size) = 0;
  virtual Status show(WindowId window) = 0;
  virtual Status hide(WindowId window) = 0;
  virtual Status unminimize(WindowId window) = 0;
  virtual Status minimize(WindowId window) = 0;
  virtual Status set_focus(WindowId window) = 0;
  virtual Status set_focusable(WindowId window, bool focusable) = 0;
  virtual Status set_ignore_cursor_events(WindowId window, bool ignore) = 0;
  // Takes the pointer only inside the rectangle; a backend without shaped input takes it over
  // the whole window.
  virtual Status set_input_region(WindowId window, PhysicalRect /*region*/) {
    return set_ignore_cursor_events(window, false);
  }
  virtual Status set_opacity(WindowId window, double opacity) = 0;
  // Draws the window fully transparent (blank) or with its page again. `drawn` runs on the main
  // thread once the compositor has had the new frame, or at once when there is none to wait for
  // (a backend without frames, a window not shown).
  virtual Status set_blank(WindowId /*window*/, bool /*blank*/, std::function<void()> drawn) {
    drawn();
    return {};
  }

  virtual Result<std::vector<Monitor>> available_monitors() = 0;
  virtual Result<std::optional<Monitor>> primary_monitor() = 0;
  // May be called from any thread.
  virtual Result<CursorPosition> cursor_position() = 0;

  virtual Status write_clipboard_text(const std::string& text) = 0;
};

}  // namespace framework
