#include "gtk_backend.hpp"

#include <fmt/format.h>
#include <gtk-layer-shell/gtk-layer-shell.h>

#include "clipboard.hpp"
#include "framework/exit_signals.hpp"
#include "framework/gtk.hpp"
#include "user_agent.hpp"
#include "web_context.hpp"
#include "web_view.hpp"
#include "x11_monitors.hpp"

namespace framework::gtk {

namespace {

std::string no_window(WindowId window) { return fmt::format("there is no window {}", window); }

bool is_page_path(const std::string& url) {
  return url.find("://") == std::string::npos && url.rfind("//", 0) != 0;
}

}  // namespace

std::unique_ptr<Backend> make_backend() { return std::make_unique<GtkBackend>(); }

std::unique_ptr<Backend> make_layer_shell_backend(std::shared_ptr<SurfaceInput> input) {
  return std::make_unique<GtkBackend>(std::move(input));
}

namespace {

using LayerJob = std::pair<uint64_t, std::function<void(NativeWindow&)>>;

void run_window_job(const LayerJob& job) {
  if (NativeWindow* window = NativeWindow::with_handle(job.first)) job.second(*window);
}

// Carries a change to the main thread (inline when on it) for the window whose handle this is,
// if it still lives. Not g_main_context_invoke: it would run the change on the calling thread
// whenever the main thread is between two iterations.
void with_window(uint64_t handle, std::function<void(NativeWindow&)> change) {
  if (g_main_context_is_owner(g_main_context_default())) {
    run_window_job(LayerJob(handle, std::move(change)));
    return;
  }
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        run_window_job(*static_cast<LayerJob*>(data));
        return G_SOURCE_REMOVE;
      },
      new LayerJob(handle, std::move(change)),
      [](gpointer data) { delete static_cast<LayerJob*>(data); });
}

// The same, only for a layer surface.
void with_layer(uint64_t handle, std::function<void(NativeWindow&)> change) {
  with_window(handle, [change = std::move(change)](NativeWindow& w) {
    if (w.layer()) change(w);
  });
}

}  // namespace

void set_exclusive_zone(uint64_t handle, uint32_t height) {
  with_layer(handle, [height](NativeWindow& w) { w.layer()->set_exclusive_zone(height); });
}

void set_overlay_layer(uint64_t handle, bool overlay) {
  with_layer(handle, [overlay](NativeWindow& w) { w.layer()->set_overlay(overlay); });
}

void set_pointer_catch_region(uint64_t handle, double x, double y, double width, double height) {
  with_window(handle, [area = ClientArea{x, y, width, height}](NativeWindow& w) {
    (void)w.set_pointer_catch_region(area);
  });
}

GtkBackend::GtkBackend(std::shared_ptr<SurfaceInput> layer_input)
    : queue_(std::make_shared<MainQueue>()), layer_input_(std::move(layer_input)) {}

GtkBackend::~GtkBackend() {
  shutting_down_ = true;
  if (ready_source_ != 0) g_source_remove(ready_source_);
  windows_.clear();  // destroyed without telling the host, which may be gone already
  queue_->close();
  incognito_context_.reset();
  web_context_.reset();
  if (loop_) g_main_loop_unref(loop_);
}

Status GtkBackend::init(const Context& context, BackendHost& host,
                        const std::filesystem::path& data_dir) {
  if (host_) return fail("the backend is already initialised");
  // Before any other Xlib call: the pointer is read from other threads on its own connection.
  XInitThreads();
  // GDK would pick Wayland in a Wayland session; the X11 backend then runs through XWayland.
  gdk_set_allowed_backends(layer_input_ ? "wayland" : "x11");
  // The windows' class (and a Wayland app id) is the program name: the identifier, which also
  // names the installed desktop entry, so the desktop matches the windows with its launcher.
  g_set_prgname(context.identity.identifier.c_str());
  // On X11 GDK paints each frame into a fresh server pixmap by default; the X server then faults
  // in new pages for every frame, which made a frame of the opening spring cost 100 ms at scale 2
  // on machines without a GPU. Client-side image buffers avoid that. GDK reads the choice only
  // while it initialises; it is taken back so that programs started from here don't inherit it.
  // A Wayland surface paints into shared memory already.
  const bool choose_rendering = !layer_input_ && g_getenv("GDK_RENDERING") == nullptr;
  if (choose_rendering) g_setenv("GDK_RENDERING", "image", TRUE);
  const bool initialised = gtk_init_check(nullptr, nullptr);
  if (choose_rendering) g_unsetenv("GDK_RENDERING");
  if (!initialised) return fail("cannot open the display");
  GdkDisplay* display = gdk_display_get_default();
  if (layer_input_) {
    if (!display || !gtk_layer_is_supported())
      return fail("the display is not a Wayland display with the layer-shell protocol");
  } else {
    if (!display || !GDK_IS_X11_DISPLAY(display)) return fail("the display is not an X11 display");
    if (auto opened = pointer_.open(gdk_display_get_name(display)); !opened) return opened;
  }
  monitors_.watch(display);

  queue_->set_main_thread(std::this_thread::get_id());
  host_ = &host;
  scripts_ = injected_scripts();
  user_agent_ =
      user_agent(context.user_agent, context.identity.product_name, context.identity.version);
  assets_ = [this](std::string_view path) { return host_->serve(path); };
  data_dir_ = data_dir;
  web_context_ = make_web_context(data_dir, false);
  register_app_scheme(web_context_.get(), &assets_);
  return {};
}

WebKitWebContext* GtkBackend::context_for(bool incognito) {
  if (!incognito) return web_context_.get();
  if (!incognito_context_) {
    incognito_context_ = make_web_context(data_dir_, true);
    register_app_scheme(incognito_context_.get(), &assets_);
  }
  return incognito_context_.get();
}

// ---- loop ----

int GtkBackend::run(std::function<void()> on_ready) {
  if (quit_requested_) {
    queue_->close();
    return exit_code_;
  }
  if (!loop_) loop_ = g_main_loop_new(nullptr, FALSE);
  on_ready_ = std::move(on_ready);
  // Ahead of anything posted before the loop started.
  ready_source_ = g_idle_add_full(G_PRIORITY_HIGH, &GtkBackend::on_ready, this, nullptr);
  // A termination request (the session ending, kill, Ctrl+C) ends the loop as a quit does, so
  // the exit work runs; taken on a thread of its own, so a main thread stuck in a system call
  // (a FIFO in the data folder) cannot keep the program alive past the grace time.
  watch_exit_signals([this] { quit(0); });
  g_main_loop_run(loop_);
  forget_exit_quit();
  // The loop does not run again: work still queued would never run, and it may hold the app
  // (and so this backend) alive. Dropped now, and so is anything posted from here on.
  queue_->close();
  return exit_code_;
}

gboolean GtkBackend::on_ready(gpointer data) {
  auto* self = static_cast<GtkBackend*>(data);
  self->ready_source_ = 0;
  if (auto ready = std::move(self->on_ready_)) ready();
  return G_SOURCE_REMOVE;
}

void GtkBackend::quit(int code) {
  if (!on_main_thread()) {
    post([this, code] { quit(code); });
    return;
  }
  if (quit_requested_) return;  // the first exit code wins
  quit_requested_ = true;
  exit_code_ = code;
  if (loop_) g_main_loop_quit(loop_);
}

void GtkBackend::post(std::function<void()> fn) { queue_->post(std::move(fn)); }

bool GtkBackend::on_main_thread() const { return queue_->on_main_thread(); }

// ---- windows ----

Result<WindowId> GtkBackend::create_window(const WindowDefinition& definition) {
  if (!host_) return fail("the backend is not initialised");
  if (!on_main_thread()) return fail("windows are made on the main thread");
  if (!is_page_path(definition.url))
    return fail(fmt::format("the window {} must show an application page, not {}", definition.label,
                            definition.url));
  WebViewOptions options;
  options.context = context_for(definition.incognito);
  // Every view shares the web process of a live view of its context (one process for all
  // pages), except the views that have one of their own and the views that would share it.
  for (const auto& [id, window] : windows_) {
    if (definition.own_process) break;
    if (window->definition().own_process) continue;
    if (webkit_web_view_get_context(window->web_view()) == options.context) {
      options.related = window->web_view();
      break;
    }
  }
  options.scripts = &scripts_;
  options.user_agent = user_agent_;
  options.javascript = !definition.javascript_disabled;
  options.transparent = definition.transparent;
  options.drag_drop = definition.drag_drop_enabled;
  WebKitWebView* view = make_web_view(options);

  const WindowId id = next_window_++;
  auto window = std::make_unique<NativeWindow>(
      definition, view, [this, id] { window_gone(id); }, layer_input_);
  window->attach_bridge(std::make_unique<PageBridge>(
      view, queue_,
      [this, id](const PageOrigin& origin, std::string message,
                 std::function<void(Result<Json>)> reply) {
        host_->page_message(id, origin, std::move(message), std::move(reply));
      }));
  window->load(app_page_uri(definition.url));
  windows_.emplace(id, std::move(window));
  return id;
}

void GtkBackend::window_gone(WindowId window) {
  auto it = windows_.find(window);
  if (it == windows_.end()) return;
  std::unique_ptr<NativeWindow> gone = std::move(it->second);
  windows_.erase(it);
  if (!shutting_down_) host_->window_destroyed(window);
}

void GtkBackend::close_window(WindowId window) {
  auto found = find(window);
  if (!found) return;
  // Through GTK's own destruction, so the host hears of it as of any other closed window.
  gtk_widget_destroy(GTK_WIDGET((*found)->gtk_window()));
}

Status GtkBackend::eval(WindowId window, const std::string& script) {
  auto found = find(window);
  if (!found) return fail(found.error());
  WebKitWebView* view = (*found)->web_view();
  const char* uri = webkit_web_view_get_uri(view);
  if (!uri || !is_app_uri(uri)) return fail("the window shows no application page");
  const std::string source = std::string(kAppOrigin) + "/";
  webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, source.c_str(), nullptr, nullptr, nullptr);
  return {};
}

Result<NativeWindow*> GtkBackend::find(WindowId window) const {
  if (!on_main_thread()) return fail("window calls run on the main thread");
  auto it = windows_.find(window);
  if (it == windows_.end()) return fail(no_window(window));
  return it->second.get();
}

template <class F>
Status GtkBackend::with_window(WindowId window, F&& change) {
  auto found = find(window);
  if (!found) return fail(found.error());
  if constexpr (std::is_same_v<std::invoke_result_t<F, NativeWindow&>, Status>) {
    return change(**found);
  } else {
    change(**found);
    return {};
  }
}

Result<PhysicalPosition> GtkBackend::outer_position(WindowId window) {
  return find(window).map([](NativeWindow* w) { return w->outer_position(); });
}

Result<PhysicalPosition> GtkBackend::inner_position(WindowId window) {
  return find(window).map([](NativeWindow* w) { return w->inner_position(); });
}

Result<PhysicalSize> GtkBackend::inner_size(WindowId window) {
  return find(window).map([](NativeWindow* w) { return w->inner_size(); });
}

Result<PhysicalSize> GtkBackend::outer_size(WindowId window) {
  return find(window).map([](NativeWindow* w) { return w->outer_size(); });
}

Result<double> GtkBackend::scale_factor(WindowId window) {
  return find(window).map([](NativeWindow* w) { return w->css_scale(); });
}

Result<std::optional<Monitor>> GtkBackend::current_monitor(WindowId window) {
  auto found = find(window);
  if (!found) return fail(found.error());
  auto monitors = monitors_.monitors();
  if (!monitors) return fail(monitors.error());
  const PhysicalRect rect{(*found)->outer_position(), (*found)->outer_size()};
  return monitor_for(rect, *monitors);
}

Result<bool> GtkBackend::is_visible(WindowId window) {
  return find(window).map([](NativeWindow* w) { return w->is_visible(); });
}

Result<bool> GtkBackend::is_minimized(WindowId window) {
  return find(window).map([](NativeWindow* w) { return w->is_minimized(); });
}

Result<bool> GtkBackend::is_focused(WindowId window) {
  return find(window).map([](NativeWindow* w) { return w->is_focused(); });
}

Result<bool> GtkBackend::is_focusable(WindowId window) {
  return find(window).map([](NativeWindow* w) { return w->is_focusable(); });
}

Result<bool> GtkBackend::ignores_cursor_events(WindowId window) {
  return find(window).map([](NativeWindow* w) { return w->ignores_cursor_events(); });
}

Result<uint64_t> GtkBackend::native_handle(WindowId window) {
  auto found = find(window);
  if (!found) return fail(found.error());
  const uint64_t xid = (*found)->native_handle();
  if (xid == 0) return fail("the window has no X window");
  return xid;
}

Status GtkBackend::set_position(WindowId window, PhysicalPosition position) {
  return with_window(window, [&](NativeWindow& w) { w.set_position(position); });
}

Status GtkBackend::set_size(WindowId window, PhysicalSize size) {
  return with_window(window, [&](NativeWindow& w) { w.set_size(size); });
}

Status GtkBackend::show(WindowId window) {
  return with_window(window, [](NativeWindow& w) { w.show(); });
}

Status GtkBackend::hide(WindowId window) {
  return with_window(window, [](NativeWindow& w) { w.hide(); });
}

Status GtkBackend::unminimize(WindowId window) {
  return with_window(window, [](NativeWindow& w) { w.unminimize(); });
}

Status GtkBackend::minimize(WindowId window) {
  return with_window(window, [](NativeWindow& w) { w.minimize(); });
}

Status GtkBackend::set_focus(WindowId window) {
  return with_window(window, [](NativeWindow& w) { w.set_focus(); });
}

Status GtkBackend::set_focusable(WindowId window, bool focusable) {
  return with_window(window, [&](NativeWindow& w) { w.set_focusable(focusable); });
}

Status GtkBackend::set_ignore_cursor_events(WindowId window, bool ignore) {
  return with_window(window, [&](NativeWindow& w) { return w.set_ignore_cursor_events(ignore); });
}

Status GtkBackend::set_input_region(WindowId window, PhysicalRect region) {
  return with_window(window, [&](NativeWindow& w) { return w.set_input_region(region); });
}

Status GtkBackend::set_opacity(WindowId window, double opacity) {
  return with_window(window, [&](NativeWindow& w) { w.set_opacity(opacity); });
}

Status GtkBackend::set_blank(WindowId window, bool blank, std::function<void()> drawn) {
  return with_window(window, [&](NativeWindow& w) { w.set_blank(blank, std::move(drawn)); });
}

// ---- monitors, pointer, clipboard ----

Result<std::vector<Monitor>> GtkBackend::available_monitors() {
  if (!on_main_thread()) return fail("monitor queries run on the main thread");
  auto monitors = monitors_.monitors();
  if (!monitors) return fail(monitors.error());
  std::vector<Monitor> out;
  out.reserve(monitors->size());
  for (auto& m : *monitors) out.push_back(std::move(m.monitor));
  return out;
}

Result<std::optional<Monitor>> GtkBackend::primary_monitor() {
  if (!on_main_thread()) return fail("monitor queries run on the main thread");
  auto monitors = monitors_.monitors();
  if (!monitors) return fail(monitors.error());
  for (auto& m : *monitors)
    if (m.primary) return std::optional<Monitor>(std::move(m.monitor));
  // No output marked primary: the X server then treats the first one as the main screen.
  if (!monitors->empty()) return std::optional<Monitor>(std::move(monitors->front().monitor));
  return std::optional<Monitor>();
}

Result<CursorPosition> GtkBackend::cursor_position() {
  if (!layer_input_) return pointer_.position();
  // Where it was last seen over the program's surfaces: a Wayland client sees it nowhere else.
  const SurfaceInputState seen = layer_input_->read();
  return CursorPosition{seen.x, seen.y};
}

Status GtkBackend::write_clipboard_text(const std::string& text) {
  if (!on_main_thread()) return fail("the clipboard is written on the main thread");
  return gtk::write_clipboard_text(text);
}

}  // namespace framework::gtk
