#pragma once
// A panel window as a layer surface of a Wayland compositor (wlr-layer-shell, through
// gtk-layer-shell): the compositor places it from anchors and margins on one output, never from
// a position of the client's, and shows it the pointer and the keyboard only over itself. Main
// thread only.

#include <memory>
#include <optional>

#include "compat.hpp"
#include "framework/geometry.hpp"
#include "framework/surface_input.hpp"

namespace framework::gtk {

class LayerSurface {
 public:
  // Before the window is realised. The pointer and keyboard seen over `view` go to `input`, the
  // keyboard under the window's native `handle`.
  LayerSurface(GtkWindow* window, GtkWidget* view, std::shared_ptr<SurfaceInput> input,
               uint64_t handle);
  ~LayerSurface();
  LayerSurface(const LayerSurface&) = delete;
  LayerSurface& operator=(const LayerSurface&) = delete;

  // The window's top-left corner and width in the layout of all outputs (logical pixels): on
  // the output there, centred by the compositor when the corner is the centred one (so that a
  // reserved strip can be anchored to the top edge alone), else by margins from its top-left.
  void place(int x, int y, int width);
  // The surface's size, logical pixels: before `place` with a new width.
  void set_size(int width, int height);
  // The keyboard while focusable: the compositor hands it over when the surface is clicked.
  void set_focusable(bool focusable);
  // Takes the keyboard now (a click isn't needed), then goes on as focusable.
  void take_keyboard();
  // The strip along the top edge that other windows leave free, physical pixels; 0: none.
  void set_exclusive_zone(uint32_t height);
  // The overlay layer (over full-screen windows) or the top one (under them, the first).
  void set_overlay(bool overlay);

 private:
  static gboolean on_pointer(GtkWidget* widget, GdkEvent* event, gpointer self);
  static gboolean on_focus(GtkWidget* widget, GdkEventFocus* event, gpointer self);
  void apply_exclusive_zone();

  GtkWindow* window_;
  GtkWidget* view_;
  std::shared_ptr<SurfaceInput> input_;
  uint64_t handle_;
  int x_ = 0, y_ = 0;  // where the window was asked to be, logical
  bool focusable_ = false;
  bool taking_keyboard_ = false;
  int exclusive_zone_ = 0;
  bool centred_ = false;
  bool overlay_ = false;
};

}  // namespace framework::gtk
