#pragma once
// The toolkit headers every backend file uses, and the one place that knows their versions.
// The page bridge needs script messages with a reply and evaluate_javascript (WebKitGTK 2.40).

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#if !WEBKIT_CHECK_VERSION(2, 40, 0)
#error "WebKitGTK 2.40 or newer is required (script message replies, evaluate_javascript)"
#endif

#if !GTK_CHECK_VERSION(3, 22, 0)
#error "GTK 3.22 or newer is required (GdkMonitor)"
#endif

// Xlib defines Status as a macro, which would rewrite framework::Status in every file after it.
#undef Status
