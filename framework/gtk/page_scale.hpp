#pragma once
// How large the pages are drawn, as one scale. GDK scales every window by a whole number (the
// desktop's window scaling, GDK_SCALE), and WebKit zooms every page by the font DPI on top
// (Xft.dpi ÷ 96). Desktops raise that DPI alone for a larger desktop (Xfce, MATE, Cinnamon and
// KDE on X11: 144 for 1.5×), or set it already multiplied by the window scaling (192 with a
// scale of 2). The larger of the two is the desktop's scale: one CSS pixel is that many
// physical pixels, windows are sized by it, and each page is zoomed so that WebKit's own
// product comes out at it (and not at 4× for a scale of 2 with 192 dpi).

namespace framework::gtk {

inline constexpr double kBaseDpi = 96;

// Physical pixels per CSS pixel; at least the window scale.
double css_scale(int window_scale, double font_dpi);

// GDK (logical) pixels per CSS pixel: what window definitions are multiplied by.
double logical_per_css(int window_scale, double font_dpi);

// The web view's zoom level that turns WebKit's scale (window scale × DPI ÷ 96) into css_scale.
double page_zoom(int window_scale, double font_dpi);

// The font DPI that GTK (and so WebKit) uses now: its Xft.dpi setting, 96 when it has none.
double font_dpi();

}  // namespace framework::gtk
