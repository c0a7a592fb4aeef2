#include "layer_surface.hpp"

#include <gtk-layer-shell/gtk-layer-shell.h>

#include <algorithm>
#include <cstdlib>

namespace framework::gtk {

namespace {

GdkMonitor* monitor_at(GtkWindow* window, int x, int y) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  return gdk_display_get_monitor_at_point(display, x, y);
}

// The event's position in the toplevel window: the web view draws into a child window.
void toplevel_coordinates(GdkWindow* window, double& x, double& y) {
  while (window && gdk_window_get_window_type(window) == GDK_WINDOW_CHILD) {
    gdk_window_coords_to_parent(window, x, y, &x, &y);
    window = gdk_window_get_parent(window);
  }
}

// The keyboard mode while focusable: on demand needs version 4 of the protocol; before it the
// keyboard stays the surface's while it is focusable, that is while typing.
GtkLayerShellKeyboardMode focusable_mode() {
  return gtk_layer_get_protocol_version() >= 4 ? GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND
                                               : GTK_LAYER_SHELL_KEYBOARD_MODE_EXCLUSIVE;
}

}  // namespace

LayerSurface::LayerSurface(GtkWindow* window, GtkWidget* view, std::shared_ptr<SurfaceInput> input,
                           uint64_t handle)
    : window_(window), view_(view), input_(std::move(input)), handle_(handle) {
  gtk_layer_init_for_window(window_);
  gtk_layer_set_namespace(window_, "tovalo");
  gtk_layer_set_layer(window_, GTK_LAYER_SHELL_LAYER_TOP);
  gtk_layer_set_keyboard_mode(window_, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
  gtk_layer_set_anchor(window_, GTK_LAYER_SHELL_EDGE_TOP, TRUE);
  gtk_layer_set_anchor(window_, GTK_LAYER_SHELL_EDGE_LEFT, TRUE);
  apply_exclusive_zone();
  gtk_widget_add_events(view_, GDK_POINTER_MOTION_MASK | GDK_ENTER_NOTIFY_MASK |
                                   GDK_LEAVE_NOTIFY_MASK | GDK_BUTTON_PRESS_MASK |
                                   GDK_BUTTON_RELEASE_MASK);
  for (const char* signal : {"motion-notify-event", "enter-notify-event", "leave-notify-event",
                             "button-press-event", "button-release-event"})
    g_signal_connect(view_, signal, G_CALLBACK(&LayerSurface::on_pointer), this);
  for (const char* signal : {"focus-in-event", "focus-out-event"})
    g_signal_connect(GTK_WIDGET(window_), signal, G_CALLBACK(&LayerSurface::on_focus), this);
}

LayerSurface::~LayerSurface() {
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(GTK_WIDGET(window_), this);
}

void LayerSurface::place(int x, int y, int width) {
  x_ = x;
  y_ = y;
  GdkMonitor* monitor = monitor_at(window_, x, y);
  GdkRectangle area{};
  if (monitor) {
    gdk_monitor_get_geometry(monitor, &area);
    gtk_layer_set_monitor(window_, monitor);
  }
  centred_ = std::abs(x - (area.x + (area.width - width) / 2)) <= 1;
  gtk_layer_set_anchor(window_, GTK_LAYER_SHELL_EDGE_LEFT, !centred_);
  gtk_layer_set_margin(window_, GTK_LAYER_SHELL_EDGE_LEFT, centred_ ? 0 : x - area.x);
  gtk_layer_set_margin(window_, GTK_LAYER_SHELL_EDGE_TOP, y - area.y);
  apply_exclusive_zone();
}

void LayerSurface::set_size(int width, int height) {
  // gtk-layer-shell 0.8.0 sizes the surface from what the window's content asks for: with GTK
  // 3.24.37 and later a window sized by its default size alone is configured but never drawn.
  gtk_widget_set_size_request(view_, width, height);
}

void LayerSurface::set_focusable(bool focusable) {
  focusable_ = focusable;
  if (!focusable) taking_keyboard_ = false;
  gtk_layer_set_keyboard_mode(window_,
                              focusable ? focusable_mode() : GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
}

void LayerSurface::take_keyboard() {
  if (!focusable_) return;
  if (input_->read().keyboard_surface == handle_) return;
  // On demand alone waits for a click; exclusive hands the keyboard over at once and is let go
  // (back to on demand) as soon as it has arrived, so a click elsewhere can take it away again.
  taking_keyboard_ = true;
  gtk_layer_set_keyboard_mode(window_, GTK_LAYER_SHELL_KEYBOARD_MODE_EXCLUSIVE);
}

void LayerSurface::set_exclusive_zone(uint32_t height) {
  const uint32_t scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window_)));
  exclusive_zone_ = static_cast<int>(std::min<uint32_t>(height / scale, 32767));
  apply_exclusive_zone();
}

void LayerSurface::set_overlay(bool overlay) {
  if (overlay == overlay_) return;
  overlay_ = overlay;
  gtk_layer_set_layer(window_, overlay ? GTK_LAYER_SHELL_LAYER_OVERLAY : GTK_LAYER_SHELL_LAYER_TOP);
}

void LayerSurface::apply_exclusive_zone() {
  // A zone counts only for a surface anchored to one edge: the strip is the centred notch's.
  // Without one the surface ignores the other panels' zones, so that its margins are measured
  // from the output's edges, as the positions it is given are.
  gtk_layer_set_exclusive_zone(window_, exclusive_zone_ > 0 && centred_ ? exclusive_zone_ : -1);
}

gboolean LayerSurface::on_pointer(GtkWidget* widget, GdkEvent* event, gpointer data) {
  auto* self = static_cast<LayerSurface*>(data);
  const int scale = std::max(1, gtk_widget_get_scale_factor(widget));
  double ex = 0, ey = 0;
  GdkModifierType state{};
  gdk_event_get_coords(event, &ex, &ey);
  gdk_event_get_state(event, &state);
  toplevel_coordinates(event->any.window, ex, ey);
  const GdkEventType type = event->type;
  // A crossing made by a grab inside the program is no leave: the pointer is still there.
  const bool grab_crossing =
      (type == GDK_ENTER_NOTIFY || type == GDK_LEAVE_NOTIFY) &&
      (event->crossing.mode == GDK_CROSSING_GTK_GRAB ||
       event->crossing.mode == GDK_CROSSING_GTK_UNGRAB ||
       event->crossing.mode == GDK_CROSSING_GRAB || event->crossing.mode == GDK_CROSSING_UNGRAB);
  if (grab_crossing) return FALSE;
  bool primary = (state & GDK_BUTTON1_MASK) != 0;
  // The state is the one before the event: a press or release of button 1 changes it.
  if (type == GDK_BUTTON_PRESS && event->button.button == 1) primary = true;
  if (type == GDK_BUTTON_RELEASE && event->button.button == 1) primary = false;
  const bool over = type != GDK_LEAVE_NOTIFY;
  const double x = (self->x_ + ex) * scale, y = (self->y_ + ey) * scale;
  const bool ctrl = (state & GDK_CONTROL_MASK) != 0;
  self->input_->update([&](SurfaceInputState& s) {
    s.pointer_over = over;
    s.x = x;
    s.y = y;
    s.ctrl_down = ctrl;
    s.primary_down = primary;
  });
  return FALSE;  // the page gets every event as before
}

gboolean LayerSurface::on_focus(GtkWidget*, GdkEventFocus* event, gpointer data) {
  auto* self = static_cast<LayerSurface*>(data);
  const bool in = event->in != 0;
  if (in && self->taking_keyboard_) {
    self->taking_keyboard_ = false;
    gtk_layer_set_keyboard_mode(self->window_, focusable_mode());
  }
  self->input_->update([&](SurfaceInputState& s) {
    if (in)
      s.keyboard_surface = self->handle_;
    else if (s.keyboard_surface == self->handle_)
      s.keyboard_surface = 0;
  });
  return FALSE;
}

}  // namespace framework::gtk
