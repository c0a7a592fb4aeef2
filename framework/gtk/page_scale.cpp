/*
 * Turns GDK's window scale and the font DPI into the page's scale factors; the three calculations
 * share the same input fallbacks, so they agree on bad values.
 */
#include "page_scale.hpp"

#include <algorithm>
#include <cmath>

#include "compat.hpp"

namespace framework::gtk {

namespace {
double usable_dpi(double dpi) { return std::isfinite(dpi) && dpi > 0 ? dpi : kBaseDpi; }
int usable_scale(int scale) { return std::max(1, scale); }
}  // namespace

double css_scale(int window_scale, double font_dpi) {
  return std::max<double>(usable_scale(window_scale), usable_dpi(font_dpi) / kBaseDpi);
}

// GDK applies the window scale itself, so it is divided out: 2 with 192 dpi gives 1.
double logical_per_css(int window_scale, double font_dpi) {
  return css_scale(window_scale, font_dpi) / usable_scale(window_scale);
}

// Scale 2 with 192 dpi: 2 / 4 = 0.5.
double page_zoom(int window_scale, double font_dpi) {
  const double webkit = usable_scale(window_scale) * usable_dpi(font_dpi) / kBaseDpi;
  return css_scale(window_scale, font_dpi) / webkit;
}

double font_dpi() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return kBaseDpi;
  gint dpi = 0;  // 1024 × dots per inch; -1 when unset
  g_object_get(settings, "gtk-xft-dpi", &dpi, nullptr);
  // Covers both unset (-1) and zero; 147456 gives 144.
  return dpi > 0 ? dpi / 1024.0 : kBaseDpi;
}

}  // namespace framework::gtk
