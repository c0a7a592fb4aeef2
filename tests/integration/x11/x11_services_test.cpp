// The X11 window, pointer and strut services against a real X server and window manager. Runs
// under tests/e2e/with-display (Xvfb, openbox); skipped where there is no display.

// GoogleTest before Xlib, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
// clang-format on

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "eventually.hpp"
#include "platform/linux/x11_desktop.hpp"

namespace tovalo {
namespace {

using namespace std::chrono_literals;
using platform::ScreenRect;

// The window manager answers asynchronously; wait for it as long as a busy machine needs.
bool eventually(const std::function<bool()>& condition) { return testing::eventually(condition); }

class X11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) GTEST_SKIP() << "no X display";
    root_ = DefaultRootWindow(display_);
    if (!root_property("_NET_SUPPORTING_WM_CHECK", XA_WINDOW))
      GTEST_SKIP() << "no EWMH window manager";
  }
  void TearDown() override {
    if (display_ == nullptr) return;
    for (Window w : windows_) XDestroyWindow(display_, w);
    XCloseDisplay(display_);
  }

  Atom atom(const char* name) { return XInternAtom(display_, name, False); }

  std::optional<std::vector<long>> property(Window w, const char* name, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long rest = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, w, atom(name), 0, 64, False, type, &actual, &format, &count,
                           &rest, &data) != Success ||
        actual != type) {
      if (data) XFree(data);
      return std::nullopt;
    }
    std::vector<long> out(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
    XFree(data);
    return out;
  }
  std::optional<std::vector<long>> root_property(const char* name, Atom type) {
    return property(root_, name, type);
  }

  // A mapped top-level window, managed by the window manager once this returns.
  Window make_window(int x, int y, unsigned width, unsigned height, const char* type = nullptr) {
    Window w = XCreateSimpleWindow(display_, root_, x, y, width, height, 0, 0, 0);
    if (type != nullptr) {
      Atom value = atom(type);
      XChangeProperty(display_, w, atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&value), 1);
    }
    XMapWindow(display_, w);
    XSync(display_, False);
    windows_.push_back(w);
    EXPECT_TRUE(eventually([&] {
      XWindowAttributes attributes;
      XGetWindowAttributes(display_, w, &attributes);
      return attributes.map_state == IsViewable && property(w, "WM_STATE", atom("WM_STATE"));
    }));
    return w;
  }

  std::optional<std::vector<long>> workarea() {
    return root_property("_NET_WORKAREA", XA_CARDINAL);
  }

  Display* display_ = nullptr;
  Window root_ = None;
  std::vector<Window> windows_;
  platform::X11Pointer pointer_;
  platform::X11Foreground desktop_;
  platform::X11AppBarShell shell_;
};

TEST_F(X11Test, PointerPositionCtrlAndPrimaryButton) {
  XWarpPointer(display_, None, root_, 0, 0, 0, 0, 123, 45);
  XSync(display_, False);
  auto state = pointer_.query();
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ(state->x, 123);
  EXPECT_EQ(state->y, 45);
  EXPECT_FALSE(state->ctrl_down);
  EXPECT_FALSE(state->primary_down);

  ASSERT_EQ(std::system("xdotool keydown Control_R"), 0);
  EXPECT_TRUE(eventually([&] { return pointer_.query()->ctrl_down; }));
  ASSERT_EQ(std::system("xdotool keyup Control_R mousedown 1"), 0);
  EXPECT_TRUE(eventually([&] {
    auto s = pointer_.query();
    return !s->ctrl_down && s->primary_down;
  }));
  ASSERT_EQ(std::system("xdotool mouseup 1"), 0);
  EXPECT_TRUE(eventually([&] { return !pointer_.query()->primary_down; }));
}

TEST_F(X11Test, ForegroundActivationAndWindowState) {
  Window a = make_window(100, 100, 400, 300);
  Window b = make_window(200, 200, 400, 300);
  ASSERT_TRUE(desktop_.activate(a));
  EXPECT_TRUE(eventually([&] { return desktop_.foreground_window() == a; }));
  ASSERT_TRUE(desktop_.activate(b));
  EXPECT_TRUE(eventually([&] { return desktop_.foreground_window() == b; }));

  EXPECT_FALSE(desktop_.is_maximized(b));
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = b;
  event.xclient.message_type = atom("_NET_WM_STATE");
  event.xclient.format = 32;
  event.xclient.data.l[0] = 1;  // add
  event.xclient.data.l[1] = static_cast<long>(atom("_NET_WM_STATE_MAXIMIZED_VERT"));
  event.xclient.data.l[2] = static_cast<long>(atom("_NET_WM_STATE_MAXIMIZED_HORZ"));
  XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XSync(display_, False);
  EXPECT_TRUE(eventually([&] { return desktop_.is_maximized(b); }));
  EXPECT_FALSE(desktop_.is_maximized(a));

  ASSERT_TRUE(desktop_.raise_topmost(a));
  EXPECT_TRUE(eventually([&] {
    auto state = property(a, "_NET_WM_STATE", XA_ATOM);
    return state && std::find(state->begin(), state->end(),
                              static_cast<long>(atom("_NET_WM_STATE_ABOVE"))) != state->end();
  }));
  EXPECT_NE(desktop_.foreground_window(), a) << "raising doesn't activate";
}

// A raise of the window that is on top already and kept above asks the window manager for
// nothing, so its process gets no restack to answer; under another window it raises again.
TEST_F(X11Test, RaisingTheTopWindowAgainSendsNothing) {
  Window a = make_window(100, 100, 400, 300);
  auto on_top = [&](Window w) {
    auto stacking = root_property("_NET_CLIENT_LIST_STACKING", XA_WINDOW);
    auto state = property(w, "_NET_WM_STATE", XA_ATOM);
    return stacking && !stacking->empty() && stacking->back() == static_cast<long>(w) && state &&
           std::find(state->begin(), state->end(),
                     static_cast<long>(atom("_NET_WM_STATE_ABOVE"))) != state->end();
  };
  ASSERT_TRUE(desktop_.raise_topmost(a));
  ASSERT_TRUE(eventually([&] { return on_top(a); }));

  XSelectInput(display_, a, StructureNotifyMask | PropertyChangeMask);
  XSync(display_, False);
  std::this_thread::sleep_for(200ms);
  auto events_for_a = [&] {
    int n = 0;
    XSync(display_, False);
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.xany.window == a) ++n;
    }
    return n;
  };
  events_for_a();
  ASSERT_TRUE(desktop_.raise_topmost(a));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(events_for_a(), 0);

  Window b = make_window(150, 150, 400, 300);
  ASSERT_TRUE(desktop_.raise_topmost(b));
  ASSERT_TRUE(eventually([&] { return on_top(b); }));
  ASSERT_TRUE(desktop_.raise_topmost(a));
  EXPECT_TRUE(eventually([&] { return on_top(a); }));
}

TEST_F(X11Test, ShellSurfacesAreTheDesktopAndDocks) {
  Window normal = make_window(0, 0, 100, 100);
  Window dock = make_window(0, 0, 1920, 30, "_NET_WM_WINDOW_TYPE_DOCK");
  Window desk = make_window(0, 0, 1920, 1080, "_NET_WM_WINDOW_TYPE_DESKTOP");
  EXPECT_FALSE(desktop_.is_shell_surface(normal));
  EXPECT_TRUE(desktop_.is_shell_surface(dock));
  EXPECT_TRUE(desktop_.is_shell_surface(desk));
}

TEST_F(X11Test, WindowRectIsTheFrameAndGoneWindowsFailQuietly) {
  Window w = make_window(300, 200, 640, 480);
  // The window manager's frame is the top-level ancestor of the client.
  Window frame = w;
  for (;;) {
    Window root = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    XQueryTree(display_, frame, &root, &parent, &children, &count);
    if (children) XFree(children);
    if (parent == root_) break;
    frame = parent;
  }
  ASSERT_NE(frame, w) << "openbox decorates normal windows";
  XWindowAttributes f;
  XGetWindowAttributes(display_, frame, &f);
  EXPECT_TRUE(eventually([&] {
    auto rect = desktop_.window_rect(w);
    return rect && *rect == (ScreenRect{f.x, f.y, f.x + f.width + 2 * f.border_width,
                                        f.y + f.height + 2 * f.border_width});
  })) << "frame at "
      << f.x << "," << f.y << " " << f.width << "x" << f.height;
  EXPECT_TRUE(desktop_.window_exists(w));

  XDestroyWindow(display_, w);
  windows_.pop_back();
  XSync(display_, False);
  // Each of these provokes an X error (BadWindow) that must neither end the process nor leak
  // into the next call.
  EXPECT_FALSE(desktop_.window_exists(w));
  EXPECT_FALSE(desktop_.window_rect(w));
  EXPECT_FALSE(desktop_.is_maximized(w));
  EXPECT_FALSE(desktop_.raise_topmost(w));
  EXPECT_FALSE(desktop_.window_exists(0));
  Window other = make_window(10, 10, 50, 50);
  EXPECT_TRUE(desktop_.window_rect(other));
}

TEST_F(X11Test, StrutShrinksTheWorkAreaAndReleasingRestoresIt) {
  auto before = workarea();
  ASSERT_TRUE(before && before->size() >= 4);
  const long full_height = (*before)[3];
  Window bar = make_window(600, 0, 720, 340, "_NET_WM_WINDOW_TYPE_DOCK");
  const ScreenRect strip{0, 0, 1920, 48};
  ASSERT_TRUE(shell_.new_bar(bar, strip));
  EXPECT_EQ(shell_.query_pos(bar, strip), strip);
  EXPECT_TRUE(shell_.set_pos(bar, strip));
  EXPECT_TRUE(eventually([&] {
    auto now = workarea();
    return now && (*now)[1] == 48 && (*now)[3] == full_height - 48;
  }));
  shell_.remove(bar, strip);
  EXPECT_TRUE(eventually([&] {
    auto now = workarea();
    return now && (*now)[1] == 0 && (*now)[3] == full_height;
  }));
  EXPECT_FALSE(property(bar, "_NET_WM_STRUT_PARTIAL", XA_CARDINAL));
}

TEST_F(X11Test, NoStripBelowAnotherMonitor) {
  // Two monitors stacked: a strut counts from the top of the whole screen, so a strip on the
  // lower one would reserve a band of the upper one too.
  if (std::system("xrandr --setmonitor T 1920/500x540/280+0+0 none >/dev/null 2>&1 && "
                  "xrandr --setmonitor B 1920/500x540/280+0+540 none >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "xrandr can't define monitors here";
  Window bar = make_window(600, 540, 720, 340, "_NET_WM_WINDOW_TYPE_DOCK");
  EXPECT_FALSE(shell_.new_bar(bar, ScreenRect{0, 540, 1920, 588}));
  EXPECT_TRUE(shell_.new_bar(bar, ScreenRect{0, 0, 1920, 48}));
  EXPECT_FALSE(shell_.set_pos(bar, ScreenRect{0, 540, 1920, 588}));  // said, not silent
  EXPECT_FALSE(property(bar, "_NET_WM_STRUT_PARTIAL", XA_CARDINAL));
  std::system("xrandr --delmonitor T >/dev/null 2>&1; xrandr --delmonitor B >/dev/null 2>&1");
}

TEST_F(X11Test, EachThreadUsesItsOwnConnection) {
  Window w = make_window(50, 50, 200, 100);
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      platform::X11Foreground desktop;
      platform::X11Pointer pointer;
      for (int n = 0; n < 50; ++n) {
        if (desktop.window_exists(w) && desktop.window_rect(w) && pointer.query()) ++ok;
        desktop.window_exists(1);  // an error on this thread's connection only
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok, 200);
}

// What the bar watcher waits for while the pointer is away: XTEST input (xdotool's keys and
// clicks are XTEST; Xvfb gives no raw events for pointer warps), a new active window and the
// active window's geometry, and the work area.
TEST_F(X11Test, DesktopEventsWakeTheWaitAndQuietTimesOut) {
  platform::X11DesktopEvents events;
  auto collect = [&](auto wanted) {
    return eventually([&] {
      auto woke = events.wait(100ms);
      return woke && wanted(*woke);
    });
  };
  ASSERT_TRUE(events.wait(0ms)) << "XInput 2 is there";
  while (events.wait(0ms)->any()) {
  }
  const auto start = std::chrono::steady_clock::now();
  auto quiet = events.wait(300ms);
  ASSERT_TRUE(quiet);
  EXPECT_FALSE(quiet->any());
  EXPECT_GE(std::chrono::steady_clock::now() - start, 290ms);

  ASSERT_EQ(std::system("xdotool key shift"), 0);
  EXPECT_TRUE(collect([](const platform::DesktopWake& w) { return w.input; }));
  ASSERT_EQ(std::system("xdotool click 3"), 0);
  EXPECT_TRUE(collect([](const platform::DesktopWake& w) { return w.input; }));
  // The click on the root opens the window manager's menu, which holds the pointer.
  ASSERT_EQ(std::system("xdotool key Escape"), 0);

  Window a = make_window(100, 100, 400, 300);
  ASSERT_TRUE(desktop_.activate(a));
  EXPECT_TRUE(collect([](const platform::DesktopWake& w) { return w.foreground; }));
  ASSERT_TRUE(eventually([&] { return desktop_.foreground_window() == a; }));
  while (events.wait(200ms)->any()) {
  }
  // The active window's state and size, which the full-screen test reads.
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = a;
  event.xclient.message_type = atom("_NET_WM_STATE");
  event.xclient.format = 32;
  event.xclient.data.l[0] = 1;  // add
  event.xclient.data.l[1] = static_cast<long>(atom("_NET_WM_STATE_FULLSCREEN"));
  XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XSync(display_, False);
  EXPECT_TRUE(collect([](const platform::DesktopWake& w) { return w.foreground; }))
      << "the active window's state";
  Window bar = make_window(600, 0, 720, 340, "_NET_WM_WINDOW_TYPE_DOCK");
  const ScreenRect strip{0, 0, 1920, 48};
  ASSERT_TRUE(shell_.new_bar(bar, strip));
  shell_.set_pos(bar, strip);
  EXPECT_TRUE(collect([](const platform::DesktopWake& w) { return w.screens; }));
  shell_.remove(bar, strip);
}

// The followed window's crossings and hinted motion end the wait, warps included (they give no
// raw events), and so do its moves, through its window manager's frame too; and its being the
// active window for a while (whose events are selected on it as well) doesn't end that.
TEST_F(X11Test, AFollowedWindowsCrossingsAndMovesWakeTheWait) {
  platform::X11DesktopEvents events;
  auto drain = [&] {
    while (events.wait(200ms)->any()) {
    }
  };
  auto woken = [&](auto wanted) {
    return eventually([&] {
      auto woke = events.wait(100ms);
      return woke && wanted(*woke);
    });
  };
  auto input = [](const platform::DesktopWake& w) { return w.input; };
  ASSERT_EQ(std::system("xdotool mousemove 10 1000"), 0);
  Window bar = make_window(600, 0, 720, 340, "_NET_WM_WINDOW_TYPE_DOCK");
  Window other = make_window(100, 500, 300, 200);
  ASSERT_TRUE(events.wait(0ms));
  EXPECT_FALSE(events.follow_window(0));
  ASSERT_TRUE(events.follow_window(bar));
  ASSERT_TRUE(desktop_.activate(bar));
  ASSERT_TRUE(eventually([&] { return desktop_.foreground_window() == bar; }));
  ASSERT_TRUE(desktop_.activate(other));
  ASSERT_TRUE(eventually([&] { return desktop_.foreground_window() == other; }));
  // Wherever the window manager put it.
  int x = 0;
  int y = 0;
  Window child = None;
  ASSERT_TRUE(XTranslateCoordinates(display_, bar, root_, 0, 0, &x, &y, &child));
  drain();
  for (const auto& [dx, dy] : {std::pair{360, 1}, std::pair{360, 200}, std::pair{-590, 630}}) {
    SCOPED_TRACE(dy);
    const std::string to = std::to_string(x + dx) + " " + std::to_string(y + dy);
    ASSERT_EQ(std::system(("xdotool mousemove " + to).c_str()), 0);
    EXPECT_TRUE(woken(input));
    drain();
    // As the watcher does at each wake: the query lets the next hinted motion come.
    ASSERT_TRUE(pointer_.query());
  }
  XMoveWindow(display_, bar, 500, 0);
  XSync(display_, False);
  EXPECT_TRUE(woken([](const platform::DesktopWake& w) { return w.moved; }));
}

// The program's nudge ends a wait that has no end of its own in sight, from another thread, and
// one given before the wait is kept for it; each is taken once.
TEST_F(X11Test, InterruptEndsTheWaitOnceFromAnyThread) {
  platform::X11DesktopEvents events;
  ASSERT_TRUE(events.wait(0ms));
  while (events.wait(0ms)->any()) {
  }
  // Other clients' events may end a wait first; they are not what is looked for.
  auto nudged = [&] {
    for (int i = 0; i < 100; ++i) {
      auto woke = events.wait(testing::kStateWait);
      if (!woke) return false;
      if (woke->nudged) return true;
    }
    return false;
  };
  events.interrupt();
  events.interrupt();
  EXPECT_TRUE(nudged()) << "given before the wait";
  EXPECT_FALSE(events.wait(0ms)->nudged) << "both taken by the one wake";

  std::atomic<bool> waiting = false;
  std::thread nudger([&] {
    while (!waiting) std::this_thread::yield();
    events.interrupt();
  });
  waiting = true;
  EXPECT_TRUE(nudged());
  nudger.join();
}

}  // namespace
}  // namespace tovalo
