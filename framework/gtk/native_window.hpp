#pragma once
// One top-level window holding one web view, made from a window definition, with its queries and
// changes in physical pixels. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "compat.hpp"
#include "framework/context.hpp"
#include "framework/geometry.hpp"
#include "framework/result.hpp"
#include "framework/surface_input.hpp"
#include "layer_surface.hpp"
#include "page_bridge.hpp"

namespace framework::gtk {

// Frameless, always on top and out of the taskbar: a panel such as the bar. It becomes a dock
// window, which the window manager keeps above others without placing or constraining it and
// whose struts it honours.
bool is_panel(const WindowDefinition& definition);

// A rectangle of the client area, logical pixels.
struct ClientArea {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ClientArea&) const = default;
};

class NativeWindow {
 public:
  // Takes the floating view. on_destroyed runs when the window goes away without being asked to
  // (the user or the window manager closed it); it may delete this object. With `layer_input`, a
  // panel is a layer surface whose pointer and keyboard go there.
  NativeWindow(const WindowDefinition& definition, WebKitWebView* view,
               std::function<void()> on_destroyed,
               std::shared_ptr<SurfaceInput> layer_input = nullptr);
  // Destroys the window (without calling on_destroyed).
  ~NativeWindow();
  NativeWindow(const NativeWindow&) = delete;
  NativeWindow& operator=(const NativeWindow&) = delete;

  void attach_bridge(std::unique_ptr<PageBridge> bridge) { bridge_ = std::move(bridge); }
  WebKitWebView* web_view() const { return view_; }
  const WindowDefinition& definition() const { return definition_; }
  GtkWindow* gtk_window() const { return GTK_WINDOW(window_); }

  void load(const std::string& uri);

  PhysicalPosition outer_position() const;
  PhysicalPosition inner_position() const;
  PhysicalSize inner_size() const;
  PhysicalSize outer_size() const;
  int scale() const;         // GDK's whole-number window scale
  double css_scale() const;  // physical pixels per CSS pixel of the page
  bool is_visible() const;
  bool is_minimized() const;
  bool is_focused() const;
  bool is_focusable() const { return focusable_; }
  bool ignores_cursor_events() const { return ignore_cursor_; }
  uint64_t native_handle() const;

  void set_position(PhysicalPosition position);
  void set_size(PhysicalSize size);
  void show();
  void hide();
  void minimize();
  void unminimize();
  void set_focus();
  void set_focusable(bool focusable);
  Status set_ignore_cursor_events(bool ignore);
  Status set_input_region(PhysicalRect region);
  void set_opacity(double opacity);
  // Draws nothing but a fully transparent frame while blank; `drawn` runs once the compositor
  // has had the frame that follows (see Window::set_blank).
  void set_blank(bool blank, std::function<void()> drawn);
  // Where a layer surface still gets the pointer while it ignores cursor events (X11 sees the
  // pointer everywhere and needs none).
  Status set_pointer_catch_region(std::optional<ClientArea> region);

  // The layer surface of a panel, if it is one; none on X11.
  LayerSurface* layer() const { return layer_.get(); }
  // The live window whose native handle this is, if any.
  static NativeWindow* with_handle(uint64_t handle);

 private:
  static void on_destroy(GtkWidget* widget, gpointer self);
  static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self);
  static gboolean on_draw_clear(GtkWidget* widget, cairo_t* cr, gpointer self);
  static gboolean on_draw_blank(GtkWidget* widget, cairo_t* cr, gpointer self);
  static gboolean on_blank_tick(GtkWidget* widget, GdkFrameClock* clock, gpointer self);
  void finish_blank_waits();
  static gboolean on_placement_event(GtkWidget* widget, GdkEvent* event, gpointer self);
  static void on_scale_changed(GObject* widget, GParamSpec* spec, gpointer self);

  // The frame's rectangle and the client area's origin on the screen (logical pixels), as read
  // from the server, which costs it several round trips.
  const GdkRectangle& frame() const;
  const GdkPoint& origin() const;

  void apply_functions();
  void apply_zoom();
  // Null: the whole window takes the pointer.
  Status apply_input_shape(const cairo_region_t* shape);
  cairo_region_t* ignored_shape() const;
  void apply_size_hints();
  int to_logical(int64_t physical) const;

  WindowDefinition definition_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::unique_ptr<PageBridge> bridge_;
  std::function<void()> on_destroyed_;
  std::unique_ptr<LayerSurface> layer_;
  bool focusable_ = true;
  bool ignore_cursor_ = false;
  std::optional<ClientArea> catch_region_;
  // set_blank: each change is numbered; the draw handler notes the number it drew, and the waits
  // end on the frame after it, which a Wayland frame clock starts only once the compositor has
  // taken the one before.
  bool blank_ = false;
  uint64_t blank_asked_ = 0;
  uint64_t blank_painted_ = 0;
  guint blank_tick_ = 0;
  std::vector<std::function<void()>> blank_waits_;
  // Where the window was asked to be (logical): what an unmapped window reports.
  int x_ = 0, y_ = 0, width_ = 0, height_ = 0;
  // Kept until the window moves, is resized, mapped or unmapped, re-framed or re-scaled, or a
  // minute has passed.
  mutable std::optional<GdkRectangle> frame_;
  mutable std::optional<GdkPoint> origin_;
  mutable gint64 placement_read_at_ = 0;
  void forget_placement() const {
    frame_.reset();
    origin_.reset();
  }
};

}  // namespace framework::gtk
