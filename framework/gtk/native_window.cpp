#include "native_window.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "page_scale.hpp"

namespace framework::gtk {

namespace {

int rounded(double logical) { return static_cast<int>(std::lround(logical)); }

// Integer division rounding towards negative infinity, so -1 physical stays left of 0.
int floor_div(int64_t value, int divisor) {
  int64_t q = value / divisor;
  if ((value % divisor != 0) && ((value < 0) != (divisor < 0))) --q;
  return static_cast<int>(std::clamp<int64_t>(q, INT32_MIN, INT32_MAX));
}

uint32_t to_physical_size(int logical, int scale) {
  return static_cast<uint32_t>(std::max(0, logical) * scale);
}

// Events can be missed (a window manager that moves its frames without telling the client); a
// placement read is trusted this long at most (microseconds).
constexpr gint64 kLongestKept = 60 * G_USEC_PER_SEC;

// The live windows, for finding one by its handle (main thread only).
std::vector<NativeWindow*>& live_windows() {
  static std::vector<NativeWindow*> windows;
  return windows;
}

}  // namespace

bool is_panel(const WindowDefinition& d) {
  return !d.decorations && d.always_on_top && d.skip_taskbar;
}

NativeWindow::NativeWindow(const WindowDefinition& definition, WebKitWebView* view,
                           std::function<void()> on_destroyed,
                           std::shared_ptr<SurfaceInput> layer_input)
    : definition_(definition),
      view_(view),
      on_destroyed_(std::move(on_destroyed)),
      focusable_(definition.focusable) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, definition.title.c_str());

  if (definition.transparent) {
    // Without a compositor the visual still has alpha; the background then shows black.
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_)))
      gtk_widget_set_visual(window_, visual);
    gtk_widget_set_app_paintable(window_, TRUE);
    g_signal_connect(window_, "draw", G_CALLBACK(&NativeWindow::on_draw_clear), this);
  }
  // After the clear, so a blank window stops the drawing there.
  g_signal_connect(window_, "draw", G_CALLBACK(&NativeWindow::on_draw_blank), this);
  if (is_panel(definition)) gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DOCK);
  gtk_window_set_decorated(window, definition.decorations);
  gtk_window_set_deletable(window, definition.closable);
  gtk_window_set_keep_above(window, definition.always_on_top);
  gtk_window_set_keep_below(window, definition.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(window, definition.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, definition.skip_taskbar);
  gtk_window_set_accept_focus(window, definition.focusable);
  gtk_window_set_focus_on_map(window, definition.focusable && definition.focus);

  // The definition is in CSS pixels, which the desktop's font DPI may make larger than GDK's.
  const double css = logical_per_css(scale(), font_dpi());
  width_ = std::max(1, rounded(definition.width * css));
  height_ = std::max(1, rounded(definition.height * css));
  gtk_window_set_default_size(window, width_, height_);
  apply_size_hints();

  if (layer_input && is_panel(definition)) {
    layer_ = std::make_unique<LayerSurface>(window, GTK_WIDGET(view_), std::move(layer_input),
                                            reinterpret_cast<uintptr_t>(this));
    layer_->set_size(width_, height_);
  }
  if (definition.x && definition.y) {
    x_ = rounded(*definition.x * css);
    y_ = rounded(*definition.y * css);
    if (layer_)
      layer_->place(x_, y_, width_);
    else
      gtk_window_move(window, x_, y_);
  } else if (definition.center) {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  }
  if (definition.visible_on_all_workspaces) gtk_window_stick(window);
  if (definition.maximized) gtk_window_maximize(window);
  if (definition.fullscreen) gtk_window_fullscreen(window);

  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));
  g_signal_connect(window_, "destroy", G_CALLBACK(&NativeWindow::on_destroy), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(&NativeWindow::on_delete), this);
  gtk_widget_add_events(window_, GDK_STRUCTURE_MASK | GDK_PROPERTY_CHANGE_MASK);
  for (const char* signal :
       {"configure-event", "map-event", "unmap-event", "property-notify-event"})
    g_signal_connect(window_, signal, G_CALLBACK(&NativeWindow::on_placement_event), this);
  g_signal_connect(window_, "notify::scale-factor", G_CALLBACK(&NativeWindow::on_scale_changed),
                   this);
  if (GtkSettings* settings = gtk_settings_get_default())
    g_signal_connect(settings, "notify::gtk-xft-dpi", G_CALLBACK(&NativeWindow::on_scale_changed),
                     this);

  // Realised even while hidden, so it has its X window (handle, hints) from the start. On a
  // layer surface the view: one realised only when the surface is shown keeps what the page drew
  // before and draws again only once resized.
  if (layer_) {
    gtk_widget_realize(GTK_WIDGET(view_));
  } else {
    gtk_widget_realize(window_);
    apply_functions();
  }
  apply_zoom();
  live_windows().push_back(this);
  if (definition.visible) show();
}

NativeWindow::~NativeWindow() {
  std::erase(live_windows(), this);
  if (GtkSettings* settings = gtk_settings_get_default())
    g_signal_handlers_disconnect_by_data(settings, this);
  bridge_.reset();
  layer_.reset();
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    if (blank_tick_ != 0) gtk_widget_remove_tick_callback(window_, blank_tick_);
    gtk_widget_destroy(std::exchange(window_, nullptr));
  }
}

void NativeWindow::apply_zoom() {
  webkit_web_view_set_zoom_level(view_, page_zoom(scale(), font_dpi()));
}

double NativeWindow::css_scale() const { return gtk::css_scale(scale(), font_dpi()); }

void NativeWindow::apply_functions() {
  GdkWindow* gdk = gtk_widget_get_window(window_);
  if (!gdk) return;
  const WindowDefinition& d = definition_;
  if (d.resizable && d.maximizable && d.minimizable && d.closable) return;  // the default: all
  int functions = GDK_FUNC_MOVE;
  if (d.resizable) functions |= GDK_FUNC_RESIZE;
  if (d.resizable && d.maximizable) functions |= GDK_FUNC_MAXIMIZE;
  if (d.minimizable) functions |= GDK_FUNC_MINIMIZE;
  if (d.closable) functions |= GDK_FUNC_CLOSE;
  gdk_window_set_functions(gdk, GdkWMFunction(functions));
}

// A window the user cannot resize gets min = max = its size. GTK's own non-resizable mode
// would do that too, but then never lets the host make the window smaller than its first size.
void NativeWindow::apply_size_hints() {
  const WindowDefinition& d = definition_;
  GdkGeometry geometry{};
  int hints = 0;
  if (!d.resizable) {
    geometry.min_width = geometry.max_width = width_;
    geometry.min_height = geometry.max_height = height_;
    hints = GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE;
  } else {
    const double css = logical_per_css(scale(), font_dpi());
    if (d.min_width || d.min_height) {
      geometry.min_width = rounded(d.min_width.value_or(0) * css);
      geometry.min_height = rounded(d.min_height.value_or(0) * css);
      hints |= GDK_HINT_MIN_SIZE;
    }
    if (d.max_width || d.max_height) {
      geometry.max_width =
          std::min<int>(G_MAXSHORT, rounded(d.max_width.value_or(G_MAXSHORT) * css));
      geometry.max_height =
          std::min<int>(G_MAXSHORT, rounded(d.max_height.value_or(G_MAXSHORT) * css));
      hints |= GDK_HINT_MAX_SIZE;
    }
  }
  if (hints)
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &geometry, GdkWindowHints(hints));
}

void NativeWindow::load(const std::string& uri) { webkit_web_view_load_uri(view_, uri.c_str()); }

int NativeWindow::scale() const { return std::max(1, gtk_widget_get_scale_factor(window_)); }

int NativeWindow::to_logical(int64_t physical) const { return floor_div(physical, scale()); }

const GdkRectangle& NativeWindow::frame() const {
  const gint64 now = g_get_monotonic_time();
  if (now - placement_read_at_ > kLongestKept) forget_placement();
  if (!frame_) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gtk_widget_get_window(window_), &frame);
    frame_ = frame;
    if (!origin_) placement_read_at_ = now;
  }
  return *frame_;
}

const GdkPoint& NativeWindow::origin() const {
  const gint64 now = g_get_monotonic_time();
  if (now - placement_read_at_ > kLongestKept) forget_placement();
  if (!origin_) {
    GdkPoint origin{};
    gdk_window_get_origin(gtk_widget_get_window(window_), &origin.x, &origin.y);
    origin_ = origin;
    if (!frame_) placement_read_at_ = now;
  }
  return *origin_;
}

PhysicalPosition NativeWindow::outer_position() const {
  const int s = scale();
  GdkWindow* gdk = gtk_widget_get_window(window_);
  // A layer surface has no frame and is where its margins put it.
  if (layer_ || !gdk || !gtk_widget_get_mapped(window_)) return {x_ * s, y_ * s};
  return {frame().x * s, frame().y * s};
}

PhysicalPosition NativeWindow::inner_position() const {
  const int s = scale();
  GdkWindow* gdk = gtk_widget_get_window(window_);
  if (layer_ || !gdk || !gtk_widget_get_mapped(window_)) return {x_ * s, y_ * s};
  return {origin().x * s, origin().y * s};
}

PhysicalSize NativeWindow::inner_size() const {
  const int s = scale();
  GdkWindow* gdk = gtk_widget_get_window(window_);
  if (!gdk || !gtk_widget_get_mapped(window_))
    return {to_physical_size(width_, s), to_physical_size(height_, s)};
  return {to_physical_size(gdk_window_get_width(gdk), s),
          to_physical_size(gdk_window_get_height(gdk), s)};
}

PhysicalSize NativeWindow::outer_size() const {
  const int s = scale();
  GdkWindow* gdk = gtk_widget_get_window(window_);
  if (layer_ || !gdk || !gtk_widget_get_mapped(window_)) return inner_size();
  return {to_physical_size(frame().width, s), to_physical_size(frame().height, s)};
}

bool NativeWindow::is_visible() const { return gtk_widget_get_visible(window_); }

bool NativeWindow::is_minimized() const {
  GdkWindow* gdk = gtk_widget_get_window(window_);
  return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED);
}

bool NativeWindow::is_focused() const { return gtk_window_is_active(GTK_WINDOW(window_)); }

uint64_t NativeWindow::native_handle() const {
  GdkWindow* gdk = gtk_widget_get_window(window_);
  if (gdk && GDK_IS_X11_WINDOW(gdk)) return GDK_WINDOW_XID(gdk);
  // Elsewhere the window's own address: unique while it lives, and known to with_handle().
  return layer_ ? reinterpret_cast<uintptr_t>(this) : 0;
}

NativeWindow* NativeWindow::with_handle(uint64_t handle) {
  for (NativeWindow* window : live_windows())
    if (window->native_handle() == handle) return window;
  return nullptr;
}

// X11 coordinates and sizes are 16-bit; beyond that a request would wrap around.
static int clamp_coordinate(int value) { return std::clamp(value, -32768, 32767); }
static int clamp_size(int value) { return std::clamp(value, 1, 32767); }

void NativeWindow::set_position(PhysicalPosition position) {
  x_ = clamp_coordinate(to_logical(position.x));
  y_ = clamp_coordinate(to_logical(position.y));
  forget_placement();
  if (layer_) {
    layer_->place(x_, y_, width_);
    return;
  }
  // The default north-west gravity places the frame's top-left corner.
  gtk_window_move(GTK_WINDOW(window_), x_, y_);
}

void NativeWindow::set_size(PhysicalSize size) {
  width_ = clamp_size(to_logical(size.width));
  height_ = clamp_size(to_logical(size.height));
  if (!definition_.resizable) apply_size_hints();
  if (layer_) layer_->set_size(width_, height_);
  gtk_window_resize(GTK_WINDOW(window_), width_, height_);
  forget_placement();
  // A centred surface stays centred at its new width.
  if (layer_) layer_->place(x_, y_, width_);
}

void NativeWindow::show() {
  GtkWindow* window = GTK_WINDOW(window_);
  if (focusable_ && definition_.focus) {
    gtk_window_set_focus_on_map(window, TRUE);
    gtk_window_present(window);
    return;
  }
  gtk_window_set_focus_on_map(window, FALSE);
  gtk_widget_show(window_);
}

void NativeWindow::hide() { gtk_widget_hide(window_); }

void NativeWindow::minimize() { gtk_window_iconify(GTK_WINDOW(window_)); }

void NativeWindow::unminimize() { gtk_window_deiconify(GTK_WINDOW(window_)); }

void NativeWindow::set_focus() {
  if (layer_) {
    layer_->take_keyboard();
    gtk_widget_grab_focus(GTK_WIDGET(view_));
    return;
  }
  GtkWindow* window = GTK_WINDOW(window_);
  GdkWindow* gdk = gtk_widget_get_window(window_);
  // A current server time: window managers refuse activation with a stale timestamp.
  const guint32 time =
      gdk && GDK_IS_X11_WINDOW(gdk) ? gdk_x11_get_server_time(gdk) : GDK_CURRENT_TIME;
  gtk_window_present_with_time(window, time);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void NativeWindow::set_focusable(bool focusable) {
  focusable_ = focusable;
  if (layer_) layer_->set_focusable(focusable);
  gtk_window_set_accept_focus(GTK_WINDOW(window_), focusable);
}

Status NativeWindow::set_ignore_cursor_events(bool ignore) {
  cairo_region_t* shape = ignore ? ignored_shape() : nullptr;
  Status applied = apply_input_shape(shape);
  if (shape) cairo_region_destroy(shape);
  if (applied) ignore_cursor_ = ignore;
  return applied;
}

Status NativeWindow::set_pointer_catch_region(std::optional<ClientArea> region) {
  if (catch_region_ == region) return {};
  catch_region_ = region;
  if (!ignore_cursor_) return {};
  cairo_region_t* shape = ignored_shape();
  Status applied = apply_input_shape(shape);
  cairo_region_destroy(shape);
  return applied;
}

// What still takes the pointer while the window lets it through: the catch region, if one was
// given (in CSS pixels, grown to whole logical ones).
cairo_region_t* NativeWindow::ignored_shape() const {
  cairo_region_t* region = cairo_region_create();
  if (catch_region_) {
    const double k = logical_per_css(scale(), font_dpi());
    const double left = std::floor(catch_region_->x * k);
    const double top = std::floor(catch_region_->y * k);
    const double right = std::ceil((catch_region_->x + std::max(0.0, catch_region_->width)) * k);
    const double bottom = std::ceil((catch_region_->y + std::max(0.0, catch_region_->height)) * k);
    const cairo_rectangle_int_t rect{static_cast<int>(left), static_cast<int>(top),
                                     static_cast<int>(right - left),
                                     static_cast<int>(bottom - top)};
    cairo_region_union_rectangle(region, &rect);
  }
  return region;
}

Status NativeWindow::apply_input_shape(const cairo_region_t* shape) {
  GdkDisplay* display = gtk_widget_get_display(window_);
  const bool x11 = GDK_IS_X11_DISPLAY(display);
  if (x11) gdk_x11_display_error_trap_push(display);
  // Set on the widget, which keeps the shape and applies it again whenever the window is
  // realised anew; an X window keeps its input shape across unmap and map.
  gtk_widget_input_shape_combine_region(window_, const_cast<cairo_region_t*>(shape));
  // A Wayland surface takes a new input region with its next commit, and GDK commits only when
  // it paints: a bar at rest would go on catching the pointer by the old one until it next drew
  // something. Redrawing a pixel commits it now.
  if (!x11 && gtk_widget_get_mapped(window_)) gtk_widget_queue_draw_area(window_, 0, 0, 1, 1);
  const int error = x11 ? gdk_x11_display_error_trap_pop(display) : 0;
  if (error != 0)
    return fail("the window system refused the input shape (X error " + std::to_string(error) +
                ")");
  return {};
}

Status NativeWindow::set_input_region(PhysicalRect region) {
  // GDK's shape is in its own (logical) pixels: the rectangle grows to whole ones.
  const int s = scale();
  const int left = floor_div(region.position.x, s);
  const int top = floor_div(region.position.y, s);
  const int right = -floor_div(-(int64_t{region.position.x} + region.size.width), s);
  const int bottom = -floor_div(-(int64_t{region.position.y} + region.size.height), s);
  const cairo_rectangle_int_t rect{left, top, std::max(0, right - left), std::max(0, bottom - top)};
  cairo_region_t* shape = cairo_region_create_rectangle(&rect);
  Status applied = apply_input_shape(shape);
  cairo_region_destroy(shape);
  if (applied) ignore_cursor_ = false;
  return applied;
}

void NativeWindow::set_opacity(double opacity) {
  // On the X window, for the compositor to apply: GTK's own widget opacity would repaint the
  // page at that alpha on an RGBA window, and a capture needs the window gone at once.
  GdkWindow* gdk = gtk_widget_get_window(window_);
  if (gdk) gdk_window_set_opacity(gdk, std::isnan(opacity) ? 1.0 : std::clamp(opacity, 0.0, 1.0));
}

void NativeWindow::set_blank(bool blank, std::function<void()> drawn) {
  blank_ = blank;
  ++blank_asked_;
  // Nothing is painted while the window isn't on the screen, and nothing of it is to be seen.
  if (!gtk_widget_get_mapped(window_)) {
    blank_painted_ = blank_asked_;
    finish_blank_waits();
    drawn();
    return;
  }
  blank_waits_.push_back(std::move(drawn));
  gtk_widget_queue_draw(window_);
  if (blank_tick_ == 0)
    blank_tick_ =
        gtk_widget_add_tick_callback(window_, &NativeWindow::on_blank_tick, this, nullptr);
}

void NativeWindow::finish_blank_waits() {
  if (blank_tick_ != 0 && window_) gtk_widget_remove_tick_callback(window_, blank_tick_);
  blank_tick_ = 0;
  // Moved out first: a wait may ask for another change.
  auto waits = std::move(blank_waits_);
  blank_waits_.clear();
  for (auto& wait : waits) wait();
}

gboolean NativeWindow::on_blank_tick(GtkWidget*, GdkFrameClock*, gpointer data) {
  auto* self = static_cast<NativeWindow*>(data);
  if (self->blank_painted_ < self->blank_asked_ && gtk_widget_get_mapped(self->window_))
    return G_SOURCE_CONTINUE;
  self->blank_tick_ = 0;  // removed by the return value
  self->finish_blank_waits();
  return G_SOURCE_REMOVE;
}

gboolean NativeWindow::on_draw_blank(GtkWidget*, cairo_t* cr, gpointer data) {
  auto* self = static_cast<NativeWindow*>(data);
  self->blank_painted_ = self->blank_asked_;
  if (!self->blank_) return FALSE;
  cairo_save(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_restore(cr);
  return TRUE;  // nor the page, nor anything else
}

void NativeWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<NativeWindow*>(data);
  g_signal_handlers_disconnect_by_data(self->window_, self);
  if (self->blank_tick_ != 0) gtk_widget_remove_tick_callback(self->window_, self->blank_tick_);
  self->blank_tick_ = 0;
  // Their callers see the waits dropped: nothing of a window that is gone will be drawn.
  self->blank_waits_.clear();
  self->layer_.reset();
  self->window_ = nullptr;
  self->bridge_.reset();
  // Moved out first: the callback may delete self, and with it the member it runs from.
  auto on_destroyed = std::move(self->on_destroyed_);
  if (on_destroyed) on_destroyed();
}

gboolean NativeWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<NativeWindow*>(data);
  return self->definition_.closable ? FALSE : TRUE;  // TRUE keeps the window
}

gboolean NativeWindow::on_placement_event(GtkWidget*, GdkEvent* event, gpointer data) {
  auto* self = static_cast<NativeWindow*>(data);
  if (event->type != GDK_PROPERTY_NOTIFY ||
      event->property.atom == gdk_atom_intern_static_string("_NET_FRAME_EXTENTS"))
    self->forget_placement();
  return FALSE;  // GTK's own handling goes on
}

void NativeWindow::on_scale_changed(GObject*, GParamSpec*, gpointer data) {
  auto* self = static_cast<NativeWindow*>(data);
  self->forget_placement();
  if (self->window_) self->apply_zoom();
}

gboolean NativeWindow::on_draw_clear(GtkWidget*, cairo_t* cr, gpointer) {
  cairo_save(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_restore(cr);
  return FALSE;  // the web view draws on top
}

}  // namespace framework::gtk
