#pragma once
// The desktop backend: the GTK main loop, one WebKit context shared by every window, windows
// with web views, monitors from XRandR and the pointer from an X connection of its own.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app_scheme.hpp"
#include "compat.hpp"
#include "framework/backend.hpp"
#include "framework/surface_input.hpp"
#include "gobject_ptr.hpp"
#include "main_queue.hpp"
#include "monitor_cache.hpp"
#include "native_window.hpp"
#include "x11_pointer.hpp"

namespace framework::gtk {

class GtkBackend final : public Backend {
 public:
  // With `layer_input`: in a Wayland session with the layer-shell protocol, panels are layer
  // surfaces and the pointer is what they see of it.
  explicit GtkBackend(std::shared_ptr<SurfaceInput> layer_input = nullptr);
  ~GtkBackend() override;
  GtkBackend(const GtkBackend&) = delete;
  GtkBackend& operator=(const GtkBackend&) = delete;

  Status init(const Context& context, BackendHost& host,
              const std::filesystem::path& data_dir) override;
  // Runs once: work posted but not yet run when the loop ends is dropped, as is later work.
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
  Result<NativeWindow*> find(WindowId window) const;
  template <class F>
  Status with_window(WindowId window, F&& change);
  void window_gone(WindowId window);
  static gboolean on_ready(gpointer self);

  std::shared_ptr<MainQueue> queue_;
  BackendHost* host_ = nullptr;
  std::vector<std::string> scripts_;
  std::string user_agent_;
  AssetSource assets_;
  WebKitWebContext* context_for(bool incognito);

  std::filesystem::path data_dir_;
  GObjectPtr<WebKitWebContext> web_context_;
  GObjectPtr<WebKitWebContext> incognito_context_;  // made for the first incognito window
  std::shared_ptr<SurfaceInput> layer_input_;
  X11Pointer pointer_;
  MonitorCache monitors_;

  std::map<WindowId, std::unique_ptr<NativeWindow>> windows_;
  WindowId next_window_ = 1;

  GMainLoop* loop_ = nullptr;
  std::function<void()> on_ready_;
  unsigned ready_source_ = 0;
  int exit_code_ = 0;
  bool quit_requested_ = false;
  bool shutting_down_ = false;
};

}  // namespace framework::gtk
