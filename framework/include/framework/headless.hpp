#pragma once
// A backend without a display for tests: windows are records and the test plays the pages.

#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/backend.hpp"

namespace framework::headless {

struct WindowRecord {
  WindowId id = 0;
  WindowDefinition definition;
  PhysicalPosition position;
  PhysicalSize size;
  bool visible = false;
  bool minimized = false;
  bool focused = false;
  bool focusable = true;
  bool ignore_cursor = false;
  std::optional<PhysicalRect> input_region;  // the pointer is taken only there
  double opacity = 1.0;
  bool blank = false;                // drawn fully transparent
  std::string url;                   // the page's address, "app://localhost/index.html"
  std::vector<std::string> scripts;  // scripts evaluated in the page, in order
};

// One event delivered to a page listener.
struct Delivery {
  uint64_t callback = 0;
  std::string event;
  Json payload;
};

class HeadlessBackend : public Backend {
 public:
  HeadlessBackend();
  ~HeadlessBackend() override;

  // ---- test controls (any thread) ----
  // Sends a bridge message from the page of a window as that page would; the future holds the
  // reply. The origin defaults to the window's page address in the main frame.
  std::future<Result<Json>> page_call(WindowId window, std::string cmd, Json args,
                                      std::optional<PageOrigin> origin = std::nullopt);
  // The same with the message text as the page would post it.
  std::future<Result<Json>> page_send(WindowId window, std::string message,
                                      std::optional<PageOrigin> origin = std::nullopt);
  std::optional<ServedAsset> fetch(std::string path);
  std::optional<WindowRecord> record(WindowId window) const;
  std::optional<WindowId> find(std::string_view label) const;
  std::vector<Delivery> deliveries(WindowId window) const;  // parsed from the scripts
  void set_monitors(std::vector<Monitor> monitors, size_t primary = 0);
  void set_cursor(CursorPosition position);
  std::string clipboard() const;
  void user_closes(WindowId window);  // as if the user closed it

  // ---- Backend ----
  Status init(const Context& context, BackendHost& host,
              const std::filesystem::path& data_dir) override;
  int run(std::function<void()> on_ready) override;
  void quit(int code) override;
  void post(std::function<void()> fn) override;
  bool on_main_thread() const override;
  Result<WindowId> create_window(const WindowDefinition& definition) override;
  void close_window(WindowId window) override;
  Status eval(WindowId window, const std::string& script) override;
  Result<PhysicalPosition> outer_position(WindowId window) override;
  Result<PhysicalPosition> inner_position(WindowId window) override;
  Result<PhysicalSize> inner_size(WindowId window) override;
  Result<PhysicalSize> outer_size(WindowId window) override;
  Result<double> scale_factor(WindowId window) override;
  Result<std::optional<Monitor>> current_monitor(WindowId window) override;
  Result<bool> is_visible(WindowId window) override;
  Result<bool> is_minimized(WindowId window) override;
  Result<bool> is_focused(WindowId window) override;
  Result<bool> is_focusable(WindowId window) override;
  Result<bool> ignores_cursor_events(WindowId window) override;
  Result<uint64_t> native_handle(WindowId window) override;
  Status set_position(WindowId window, PhysicalPosition position) override;
  Status set_size(WindowId window, PhysicalSize size) override;
  Status show(WindowId window) override;
  Status hide(WindowId window) override;
  Status unminimize(WindowId window) override;
  Status minimize(WindowId window) override;
  Status set_focus(WindowId window) override;
  Status set_focusable(WindowId window, bool focusable) override;
  Status set_ignore_cursor_events(WindowId window, bool ignore) override;
  Status set_input_region(WindowId window, PhysicalRect region) override;
  Status set_opacity(WindowId window, double opacity) override;
  Status set_blank(WindowId window, bool blank, std::function<void()> drawn) override;
  Result<std::vector<Monitor>> available_monitors() override;
  Result<std::optional<Monitor>> primary_monitor() override;
  Result<CursorPosition> cursor_position() override;
  Status write_clipboard_text(const std::string& text) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace framework::headless
