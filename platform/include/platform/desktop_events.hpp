#pragma once
// A wait for what can change the bar's decisions: pointer motion, buttons and keys anywhere on
// the screen, a new foreground window or a change of its state or geometry, the screens and work
// area, windows restacking, and the program's own word that something of its own changed.

#include <chrono>
#include <optional>

#include "platform/window_handle.hpp"

namespace tovalo::platform {

// What arrived during a wait; all false when the wait timed out.
struct DesktopWake {
  bool input = false;       // pointer motion, a button or a key
  bool foreground = false;  // the foreground window changed, or its state or geometry did
  bool screens = false;     // monitors or the work area changed
  bool stacking = false;    // a window was mapped, moved or restacked
  bool nudged = false;      // interrupt() was called
  bool moved = false;       // the followed window was moved, resized, mapped or unmapped
  bool any() const { return input || foreground || screens || stacking || nudged || moved; }
};

class DesktopEvents {
 public:
  virtual ~DesktopEvents() = default;
  // Returns when something arrives or `timeout` has passed (a zero timeout only collects what
  // is already there). None when the events can't be had on this display: the caller must
  // poll instead. Called from one thread only, the one that waits.
  virtual std::optional<DesktopWake> wait(std::chrono::milliseconds timeout) = 0;
  // Ends the wait under way, or the next one if none is, from any thread.
  virtual void interrupt() = 0;
  // From the waiting thread: from now on the wait also ends when the pointer enters, leaves or
  // moves over `window`'s input region, warped or not (input), and when the window is moved,
  // resized, mapped or unmapped (moved). False when that can't be promised: the caller must then
  // look at the pointer and the window's geometry itself now and then.
  virtual bool follow_window(WindowHandle) { return false; }
};

}  // namespace tovalo::platform
