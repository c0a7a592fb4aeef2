/*
 * Keeps one monitor listing and drops it on signs of change, so that callers share a single query
 * between changes. After watch() has hooked the display, on_event, on_changed and the font DPI
 * handler do nothing but forget the listing; the next monitors() call then makes a new one. A
 * burst of events therefore costs at most one listing, made when somebody asks.
 */
#include "monitor_cache.hpp"

#include <string>

namespace framework::gtk {

namespace {

// Events can be missed by a server or window manager that doesn't send them; a listing is
// trusted this long at most (microseconds).
constexpr gint64 kLongestKept = 60 * G_USEC_PER_SEC;

// The root properties that GDK reads the work areas from.
std::vector<std::string> work_area_properties() {
  std::vector<std::string> names = {"_NET_WORKAREA", "_NET_CURRENT_DESKTOP", "_NET_SUPPORTED"};
  for (int desktop = 0; desktop < 16; ++desktop)
    names.push_back("_GTK_WORKAREAS_D" + std::to_string(desktop));
  return names;
}

}  // namespace

// The filter and the signal handlers hold a bare pointer to this object, so they must go before it
// does. Without a watched display none were connected.
MonitorCache::~MonitorCache() {
  if (!display_) return;
  gdk_window_remove_filter(nullptr, &MonitorCache::on_event, this);
  g_signal_handlers_disconnect_by_data(gdk_display_get_default_screen(display_), this);
  if (GtkSettings* settings = gtk_settings_get_default())
    g_signal_handlers_disconnect_by_data(settings, this);
}

void MonitorCache::watch(GdkDisplay* display) {
  // A second call changes nothing, so the handlers are never connected twice. On a display other
  // than X11, display_ stays null and monitors() lists afresh on each call.
  if (display_ || !GDK_IS_X11_DISPLAY(display)) return;
  display_ = display;
  Display* x = gdk_x11_display_get_xdisplay(display);
  root_ = DefaultRootWindow(x);
  int error_base = 0;
  // With -1, on_event skips its RandR range test.
  if (!XRRQueryExtension(x, &randr_event_base_, &error_base)) randr_event_base_ = -1;
  auto names = work_area_properties();
  std::vector<char*> pointers;
  for (auto& name : names) pointers.push_back(name.data());
  work_area_atoms_.resize(names.size());
  // False creates atoms that don't exist yet, so a property first set later is still recognised.
  XInternAtoms(x, pointers.data(), static_cast<int>(pointers.size()), False,
               work_area_atoms_.data());
  GdkWindow* root = gdk_get_default_root_window();
  // Setting events replaces the whole mask, hence the OR with the present one.
  gdk_window_set_events(root, GdkEventMask(gdk_window_get_events(root) | GDK_PROPERTY_CHANGE_MASK));
  // Every event of the display passes here before GDK takes it; none is kept from GDK.
  gdk_window_add_filter(nullptr, &MonitorCache::on_event, this);
  GdkScreen* screen = gdk_display_get_default_screen(display);
  g_signal_connect(screen, "monitors-changed", G_CALLBACK(&MonitorCache::on_changed), this);
  g_signal_connect(screen, "size-changed", G_CALLBACK(&MonitorCache::on_changed), this);
  // The monitors' scale factors follow the font DPI.
  if (GtkSettings* settings = gtk_settings_get_default())
    g_signal_connect(settings, "notify::gtk-xft-dpi",
                     G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) {
                       static_cast<MonitorCache*>(self)->forget();
                     }),
                     this);
}

Result<std::vector<X11Monitor>> MonitorCache::monitors() {
  const gint64 now = g_get_monotonic_time();
  if (!display_ || now - listed_at_ > kLongestKept) listed_.reset();
  if (listed_) return *listed_;
  auto fresh = list_monitors(gdk_display_get_default());
  if (!fresh) return fresh;
  listed_ = *fresh;
  // The time was taken before the listing, so the listing's own duration counts towards its age.
  listed_at_ = now;
  return fresh;
}

GdkFilterReturn MonitorCache::on_event(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  auto* self = static_cast<MonitorCache*>(data);
  const auto* event = static_cast<const XEvent*>(xevent);
  if (event->type == PropertyNotify && event->xproperty.window == self->root_) {
    for (Atom atom : self->work_area_atoms_)
      if (event->xproperty.atom == atom) self->forget();
  } else if (self->randr_event_base_ >= 0 && event->type >= self->randr_event_base_ &&
             event->type < self->randr_event_base_ + RRNumberEvents) {
    self->forget();
  }
  return GDK_FILTER_CONTINUE;
}

void MonitorCache::on_changed(GdkScreen*, gpointer data) {
  static_cast<MonitorCache*>(data)->forget();
}

}  // namespace framework::gtk
