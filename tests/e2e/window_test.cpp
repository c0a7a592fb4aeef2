// Windows made from definitions, checked against what the X server and the window manager
// report: the bar's hints, geometry in physical pixels, click-through that survives a re-map,
// focus on request, monitors, the pointer, the clipboard, and windows made and closed at run time.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "compat_gtk.hpp"
#include "harness.hpp"
#include "pages.hpp"
#include "x11_probe.hpp"

namespace e2e {
namespace {

using framework::PhysicalPosition;
using framework::PhysicalSize;

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// The bar as the program defines it.
framework::WindowDefinition bar_definition() {
  framework::WindowDefinition d = window("bar", "bar.html");
  d.width = 720;
  d.height = 340;
  d.title = "Tovalo";
  d.resizable = d.maximizable = d.minimizable = false;
  d.focus = d.focusable = d.visible = false;
  d.transparent = true;
  d.decorations = false;
  d.shadow = false;
  d.always_on_top = true;
  d.skip_taskbar = true;
  return d;
}

// Goes with loaded_script: both add ".js" to the same path, so "/bar.html" loads "/bar.html.js".
// Give both the same path, or the page asks for a script that isn't there.
Page loaded_page(const std::string& path, const std::string& key) {
  return {path, html_page(path + ".js", "<p>" + key + "</p>")};
}

// The report goes out when the module runs, so a test waiting for `key` knows that the page was
// loaded and its script could reach the host.
Page loaded_script(const std::string& path, const std::string& key) {
  return {path + ".js",
          "import { report } from '/report.js';\nreport('" + key + "', location.href);\n"};
}

// Web processes this test process runs (finished ones excluded).
int web_processes() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename();
    // /proc also holds entries that are not processes, such as "self" and "meminfo"; process
    // folders are named by digits alone.
    if (!std::all_of(pid.begin(), pid.end(), ::isdigit)) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    // A process can end between the listing and this read; it is then skipped, not treated as an
    // error.
    if (!std::getline(stat, line)) continue;
    // The second field of stat is the command name in parentheses, which may itself hold spaces or
    // a ')'. Reading on from the last ')' is what keeps the fields in step: in "42 (a) b) S 17
    // ..." the rest is " S 17 ...", state S and parent 17.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long parent = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &parent) != 2) continue;
    // Only direct children count, so web processes of other programs on the machine don't disturb
    // the numbers. A zombie has already ended and just waits to be reaped.
    if (parent != getpid() || state == 'Z') continue;
    std::ifstream cmdline(entry.path() / "cmdline");
    std::string argv0;
    // Arguments in cmdline are separated by NUL bytes, so this reads the first one, the program's
    // path.
    std::getline(cmdline, argv0, '\0');
    if (argv0.find("WebKitWebProcess") != std::string::npos) ++count;
  }
  return count;
}

// The steps build on each other: the bar is checked while hidden, then shown, moved, resized, made
// click-through and at last focused. The window manager acts on its own time, so most checks after
// a change poll with eventually instead of reading once.
TEST(Window, TheBarDefinitionIsHonoured) {
  Harness harness(
      {loaded_page("/bar.html", "bar"), loaded_script("/bar.html", "bar-loaded"), report_module()},
      {.windows = {bar_definition()}});
  harness.run([](Session& s) {
    X11Probe x;
    auto bar = s.app().window("bar");
    ASSERT_TRUE(bar);
    // A missing handle becomes 0, which is never a window's id, and the next line stops the test
    // there.
    const uint64_t xid = bar->native_handle().value_or(0);
    ASSERT_NE(xid, 0u);

    // Created hidden but realised, with every hint in place before the first map.
    EXPECT_EQ(bar->is_visible(), false);
    EXPECT_FALSE(x.viewable(xid));
    EXPECT_EQ(bar->is_focusable(), false);
    EXPECT_EQ(x.atoms(xid, "_NET_WM_WINDOW_TYPE"),
              std::vector<std::string>{"_NET_WM_WINDOW_TYPE_DOCK"});
    // The property's fields are flags, functions and decorations, in that order, hence the indexes
    // 1 and 2. The functions value is 4 (move) plus 32 (close), 36 in all; the bits for resize
    // (2), minimise (8) and maximise (16) stay out, as the definition turns those off.
    const auto motif = x.cardinals(xid, "_MOTIF_WM_HINTS", "_MOTIF_WM_HINTS");
    ASSERT_GE(motif.size(), 3u);
    EXPECT_EQ(motif[1], 4 | 32) << "functions: move and close only";
    EXPECT_EQ(motif[2], 0) << "no decorations";
    ASSERT_TRUE(s.wait_report("bar-loaded")) << "the page loads while the window is hidden";

    ASSERT_TRUE(bar->set_position({100, 0}));
    ASSERT_TRUE(bar->set_size({720, 340}));
    ASSERT_TRUE(bar->show());
    EXPECT_TRUE(s.eventually([&] { return x.viewable(xid); }));
    EXPECT_TRUE(s.eventually([&] {
      return bar->outer_position() == PhysicalPosition{100, 0};
    })) << bar->outer_position()->x
        << "," << bar->outer_position()->y;
    // Without decorations there is no frame around the content, so inner and outer geometry have
    // to agree.
    EXPECT_EQ(bar->inner_position(), (PhysicalPosition{100, 0}));
    EXPECT_EQ(bar->inner_size(), (PhysicalSize{720, 340}));
    EXPECT_EQ(bar->outer_size(), (PhysicalSize{720, 340}));
    EXPECT_EQ(bar->scale_factor(), 1.0);
    // Moved by someone else: the answers follow, though the backend keeps what it last read.
    x.move_window(xid, 300, 0);
    EXPECT_TRUE(s.eventually([&] {
      return bar->outer_position() == PhysicalPosition{300, 0} &&
             bar->inner_position() == PhysicalPosition{300, 0};
    })) << bar->outer_position()->x;
    // The same position as in the first call. A backend that skipped a request equal to its last
    // one would leave the bar at 300.
    ASSERT_TRUE(bar->set_position({100, 0}));
    EXPECT_TRUE(s.eventually([&] { return bar->outer_position() == PhysicalPosition{100, 0}; }));
    EXPECT_TRUE(s.eventually([&] {
      auto state = x.atoms(xid, "_NET_WM_STATE");
      return contains(state, "_NET_WM_STATE_ABOVE") &&
             contains(state, "_NET_WM_STATE_SKIP_TASKBAR");
    }));
    // Showing the bar must not activate it: the definition has both focus and focusable off.
    EXPECT_EQ(bar->is_focused(), false);
    EXPECT_NE(x.active_window(), xid);
    EXPECT_EQ(x.accepts_input(xid), false);
    // A fixed size reaches the window manager as equal minimum and maximum sizes.
    auto hints = x.size_hints(xid);
    ASSERT_TRUE(hints);
    EXPECT_EQ(hints->min_width, 720);
    EXPECT_EQ(hints->max_width, 720);
    EXPECT_EQ(hints->min_height, 340);
    EXPECT_EQ(hints->max_height, 340);
    auto monitor = bar->current_monitor();
    ASSERT_TRUE(monitor && *monitor);
    EXPECT_EQ((*monitor)->size, (PhysicalSize{1920, 1080}));

    // A window that cannot be resized by the user still takes the host's sizes, smaller too.
    ASSERT_TRUE(bar->set_size({600, 200}));
    EXPECT_TRUE(s.eventually([&] {
      return bar->inner_size() == PhysicalSize{600, 200};
    })) << bar->inner_size()->width
        << "x" << bar->inner_size()->height;

    // Click-through holds across hide and show.
    ASSERT_TRUE(bar->set_ignore_cursor_events(true));
    EXPECT_EQ(bar->ignores_cursor_events(), true);
    // With no input rectangle, no point of the window takes the pointer, and clicks go to whatever
    // lies below.
    EXPECT_EQ(x.input_rectangles(xid), 0);
    ASSERT_TRUE(bar->hide());
    EXPECT_TRUE(s.eventually([&] { return !x.viewable(xid); }));
    ASSERT_TRUE(bar->show());
    EXPECT_TRUE(s.eventually([&] { return x.viewable(xid); }));
    // Read once, without waiting: the empty input region has to be in force as soon as the window
    // is on screen again.
    EXPECT_EQ(x.input_rectangles(xid), 0);
    ASSERT_TRUE(bar->set_ignore_cursor_events(false));
    EXPECT_GE(x.input_rectangles(xid), 1);

    // Focus only on request, once focusable: the dock type does not keep it from the bar.
    ASSERT_TRUE(bar->set_focusable(true));
    // Wait until the server has the new hint before asking for focus; otherwise the request could
    // be judged by the old one.
    EXPECT_TRUE(s.eventually([&] { return x.accepts_input(xid) == true; }));
    ASSERT_TRUE(bar->set_focus());
    EXPECT_TRUE(s.eventually([&] { return bar->is_focused() == true; }));
    EXPECT_EQ(x.active_window(), xid);
    ASSERT_TRUE(bar->set_focusable(false));
    EXPECT_TRUE(s.eventually([&] { return x.accepts_input(xid) == false; }));

    ASSERT_TRUE(bar->set_opacity(0.5));
    EXPECT_TRUE(s.eventually([&] {
      auto opacity = x.cardinals(xid, "_NET_WM_WINDOW_OPACITY", "CARDINAL");
      // The property is a 32-bit number with 0xffffffff as opaque, so half is about 0x7fffffff.
      // The tolerance is 1/256 of the range and lets 8-bit rounding through: 127/255 gives
      // 0x7f7f7f7f, which is 0x808080 away.
      return opacity.size() == 1 && std::abs(opacity[0] - 0x7fffffffL) < 0x1000000;
    })) << x.cardinals(xid, "_NET_WM_WINDOW_OPACITY", "CARDINAL").size();
  });
}

TEST(Window, MonitorsPointerAndClipboard) {
  Harness harness(
      {loaded_page("/index.html", "test"), loaded_script("/index.html", "loaded"), report_module()},
      {.windows = {window("test", "index.html")}});
  harness.run([](Session& s) {
    App& app = s.app();
    auto monitors = app.available_monitors();
    ASSERT_TRUE(monitors) << monitors.error();
    ASSERT_FALSE(monitors->empty());
    const framework::Monitor& first = monitors->front();
    EXPECT_TRUE(first.name && !first.name->empty());
    EXPECT_EQ(first.position, (PhysicalPosition{0, 0}));
    EXPECT_EQ(first.size, (PhysicalSize{1920, 1080}));
    EXPECT_EQ(first.scale_factor, 1.0);
    // A panel may reserve part of the screen, so the work area is only held to lie within the
    // monitor and not be empty.
    const auto& work = first.work_area;
    EXPECT_GE(work.position.x, 0);
    EXPECT_GE(work.position.y, 0);
    EXPECT_LE(work.position.x + work.size.width, 1920u);
    EXPECT_LE(work.position.y + work.size.height, 1080u);
    EXPECT_GT(work.size.width, 0u);
    auto primary = app.primary_monitor();
    ASSERT_TRUE(primary && *primary);
    EXPECT_EQ(**primary, first);

    // Named monitors, in the server's order (which puts a primary one first), each with its own
    // work area.
    {
      // Tied to the scope because a failed ASSERT returns from the lambda early; the destructor
      // still removes the monitors, which later tests on this display would otherwise find.
      struct VirtualMonitors {
        VirtualMonitors() {
          // The geometry reads pixels/millimetres for width and height, then the offset. Two
          // halves of 960 pixels side by side cover the 1920 of the screen, and "none" ties them
          // to no output.
          ok = std::system(
                   "xrandr --setmonitor DP-1 960/254x1080/286+0+0 none && "
                   "xrandr --setmonitor HDMI-1 960/254x1080/286+960+0 none") == 0;
        }
        ~VirtualMonitors() {
          (void)!std::system(
              "xrandr --noprimary; xrandr --delmonitor DP-1; "
              "xrandr --delmonitor HDMI-1");
        }
        bool ok = false;
      } virtual_monitors;
      ASSERT_TRUE(virtual_monitors.ok) << "xrandr --setmonitor failed";
      // Compares the whole list, order included. A monitor without a name shows up as "?", so it
      // causes a mismatch instead of going unnoticed, and a failed query is simply tried again.
      auto names_become = [&](std::vector<std::string> wanted) {
        return s.eventually([&] {
          auto now = app.available_monitors();
          if (!now) return false;
          std::vector<std::string> names;
          for (const auto& m : *now) names.push_back(m.name.value_or("?"));
          return names == wanted;
        });
      };
      // The real output keeps its own monitor, "screen", behind the two new ones; index 1 below is
      // therefore HDMI-1, the right half.
      ASSERT_TRUE(names_become({"DP-1", "HDMI-1", "screen"}));
      auto listed = app.available_monitors();
      ASSERT_TRUE(listed);
      EXPECT_EQ((*listed)[1].position, (PhysicalPosition{960, 0}));
      EXPECT_EQ((*listed)[1].size, (PhysicalSize{960, 1080}));
      EXPECT_EQ((*listed)[1].work_area, (framework::PhysicalRect{{960, 0}, {960, 1080}}));
      // None marked primary: the first, as the X server and GDK take it.
      auto primary_now = app.primary_monitor();
      ASSERT_TRUE(primary_now && *primary_now);
      EXPECT_EQ((*primary_now)->name, "DP-1");

      ASSERT_EQ(std::system("xrandr --output screen --primary"), 0);
      // The primary one moves to the front and the others keep their order.
      ASSERT_TRUE(names_become({"screen", "DP-1", "HDMI-1"}));
      primary_now = app.primary_monitor();
      ASSERT_TRUE(primary_now && *primary_now);
      EXPECT_EQ((*primary_now)->name, "screen");
    }

    // From this thread, not the main one.
    X11Probe x;
    x.warp_pointer(321, 123);
    EXPECT_TRUE(s.eventually([&] {
      return app.cursor_position() == framework::CursorPosition{321, 123};
    }));

    // The check mark takes three bytes in UTF-8, so a clipboard path that only handles ASCII would
    // fail.
    const std::string text = "copied \u2713";
    ASSERT_TRUE(app.write_clipboard_text(text));
    // GTK may only be used from its main thread, so the read is sent there. The text returned
    // belongs to the caller: it is copied, then freed, and null counts as empty.
    auto pasted = app.call_on_main([] {
      gchar* got = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
      std::string out = got ? got : "";
      g_free(got);
      return out;
    });
    EXPECT_EQ(pasted, text);
  });
}

TEST(Window, RunTimeWindowsShareOneWebProcessAndClose) {
  // No windows are defined here, so no page is open until the test creates one and the count of
  // web processes can start from zero.
  Harness harness({loaded_page("/one.html", "one"), loaded_script("/one.html", "one"),
                   loaded_page("/two.html", "two"), loaded_script("/two.html", "two"),
                   report_module()});
  harness.run([](Session& s) {
    App& app = s.app();
    X11Probe x;
    // Processes of earlier tests' apps may still be on their way out.
    ASSERT_TRUE(s.eventually([] { return web_processes() == 0; }));
    auto one = app.create_window(window("test-one", "one.html"));
    ASSERT_TRUE(one) << one.error();
    ASSERT_TRUE(s.wait_report("one"));
    framework::WindowDefinition second = window("test-two", "two.html");
    second.min_width = 300;
    second.min_height = 200;
    auto two = app.create_window(second);
    ASSERT_TRUE(two) << two.error();
    ASSERT_TRUE(s.wait_report("two"));
    // Both pages have reported by now, so a second process would already be running if they didn't
    // share one.
    EXPECT_EQ(web_processes(), 1);
    auto hints = x.size_hints(two->native_handle().value_or(0));
    ASSERT_TRUE(hints);
    EXPECT_EQ(hints->min_width, 300);
    EXPECT_EQ(hints->min_height, 200);
    // The 300x200 minimum is smaller than this and must leave the size as it is.
    EXPECT_EQ(two->inner_size(), (PhysicalSize{400, 300}));
    EXPECT_FALSE(app.create_window(window("test-two", "two.html"))) << "labels are unique";
    EXPECT_FALSE(app.create_window(window("test-three", "https://example.invalid/")));

    // A window shown with focus takes it; minimising and restoring are seen by the queries.
    EXPECT_TRUE(s.eventually([&] { return two->is_focused() == true; }));
    ASSERT_TRUE(two->minimize());
    EXPECT_TRUE(s.eventually([&] { return two->is_minimized() == true; }));
    ASSERT_TRUE(two->unminimize());
    EXPECT_TRUE(s.eventually([&] { return two->is_minimized() == false; }));

    // Closed by the window manager, or by the host: either way the window is gone.
    const uint64_t xid = two->native_handle().value_or(0);
    x.request_close(xid);
    EXPECT_TRUE(s.eventually([&] { return !app.window("test-two"); }));
    // `two` outlives its window, so this asks a handle with nothing behind it.
    EXPECT_FALSE(two->is_visible());
    ASSERT_TRUE(one->close());
    EXPECT_TRUE(s.eventually([&] { return !app.window("test-one"); }));
  });
}

TEST(Window, AWindowWithItsOwnProcessGivesItBackWhenItCloses) {
  Harness harness({loaded_page("/one.html", "one"), loaded_script("/one.html", "one"),
                   loaded_page("/own.html", "own"), loaded_script("/own.html", "own"),
                   loaded_page("/again.html", "again"), loaded_script("/again.html", "again"),
                   report_module()});
  harness.run([](Session& s) {
    App& app = s.app();
    X11Probe x;
    // The counts below are absolute, so processes left from earlier tests have to be gone first.
    ASSERT_TRUE(s.eventually([] { return web_processes() == 0; }));
    auto one = app.create_window(window("test-one", "one.html"));
    ASSERT_TRUE(one) << one.error();
    ASSERT_TRUE(s.wait_report("one"));
    ASSERT_EQ(web_processes(), 1);

    // Opened, closed and opened again.
    for (std::string page : {"own", "again"}) {
      SCOPED_TRACE(page);
      // The label is the same in both rounds, so the second creation also shows that closing the
      // window freed it.
      framework::WindowDefinition own = window("test-own", page + ".html");
      own.own_process = true;
      auto made = app.create_window(own);
      ASSERT_TRUE(made) << made.error();
      ASSERT_TRUE(s.wait_report(page));
      // One process for the page of test-one and one for this window alone.
      EXPECT_EQ(web_processes(), 2);
      x.request_close(made->native_handle().value_or(0));
      EXPECT_TRUE(s.eventually([&] { return !app.window("test-own"); }));
      // Its process ends with it; the other page's stays.
      EXPECT_TRUE(s.eventually([] { return web_processes() == 1; }));
    }
  });
}

}  // namespace
}  // namespace e2e
