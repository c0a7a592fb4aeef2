// capture_screen in the program's own bar window on a real display: the program's context and
// pages, its early states and command bodies, the bar placed and shown as start-up does it, and
// the command called as the page calls it. The screen behind the bar is one colour, so the
// capture must show that colour everywhere: none of the bar's black may be left in the preview
// or in the kept full image, and the bar must be back on the screen afterwards.
// Runs under tests/e2e/with-display (Xvfb, openbox, xcompmgr).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "../../support/eventually.hpp"
#include "../../unit/screen/decoded_jpeg.hpp"
#include "app/desktop.hpp"
#include "app/setup.hpp"
#include "assets.hpp"
#include "bar/window.hpp"
#include "commands/dispatcher.hpp"
#include "context/context.hpp"
#include "framework/gtk.hpp"
#include "platform/linux/x11_screen_capture.hpp"
#include "screen/screens.hpp"
#include "settings/file.hpp"
#include "settings/store.hpp"

// Last: Xlib's macros would rename the project's types.
#include <X11/Xlib.h>
#undef Status

namespace tovalo {
namespace {

using namespace std::chrono_literals;
using framework::Json;
using framework::Result;

constexpr uint8_t kBehind[3] = {51, 102, 204};  // the colour of the screen behind the bar

// A plain window over the whole screen in kBehind, at the bottom of the stack: what the bar
// covers.
void show_backdrop() {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const int screen = DefaultScreen(display);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.background_pixel = (kBehind[0] << 16) | (kBehind[1] << 8) | kBehind[2];
  Window window =
      XCreateWindow(display, DefaultRootWindow(display), 0, 0, DisplayWidth(display, screen),
                    DisplayHeight(display, screen), 0, CopyFromParent, InputOutput, CopyFromParent,
                    CWOverrideRedirect | CWBackPixel, &attributes);
  XMapWindow(display, window);
  XLowerWindow(display, window);
  XSync(display, False);
  // The connection stays open for the process: closing it would take the window away.
}

bool near(const uint8_t* rgb, const uint8_t* want, int tolerance) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(int{rgb[i]} - int{want[i]}) > tolerance) return false;
  return true;
}

// Pixels of the screen inside the bar window that are the bar's black.
size_t black_pixels(platform::ScreenCapture& capture, const platform::ScreenRect& bar) {
  auto image = capture.capture(bar);
  if (!image) return 0;
  size_t count = 0;
  for (size_t i = 0; i < image->pixels.size(); i += 4)
    if (image->pixels[i] < 8 && image->pixels[i + 1] < 8 && image->pixels[i + 2] < 8) ++count;
  return count;
}

bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = testing::kStateWait) {
  return tovalo::testing::eventually(condition, limit, 50ms);
}

// What a JPEG of the screen holds where the colour differs from the backdrop's.
size_t off_colour(const screen::testing::DecodedJpeg& image) {
  size_t count = 0;
  for (size_t i = 0; i < image.rgb.size(); i += 3)
    if (!near(&image.rgb[i], kBehind, 16)) ++count;
  return count;
}

TEST(CaptureScreenOnScreen, TheBarIsLeftOutOfTheCaptureAndComesBack) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
  show_backdrop();

  framework::Builder builder;
  DesktopServices desktop = linux_desktop_services();
  register_early_states(builder, desktop);
  builder.invoke_handler(invoke_handler);
  // The bar's part of start-up, without the broker, watchers and tray that the capture doesn't
  // use.
  builder.setup([](framework::App& app) -> framework::Status {
    app.manage(
        std::make_shared<SettingsStore>(*app.app_data_dir() / "settings.json", default_settings()));
    auto nubo = app.window(kNuboLabel);
    if (!nubo) return framework::fail("no nubo window");
    if (auto placed = relayout(app, *nubo); !placed) return placed;
    if (auto shown = nubo->show(); !shown) return shown;
    return nubo->set_ignore_cursor_events(true);
  });
  auto context = build_context(embedded_assets());
  auto built = builder.build(std::move(context), framework::gtk::make_backend());
  ASSERT_TRUE(built) << built.error();
  framework::App app = *built;

  auto run_scenario = [app]() mutable {
    // However the scenario ends, the loop ends with it.
    struct Finish {
      framework::App app;
      ~Finish() {
        app.post([a = app] { a.exit(0); });
      }
    } finish{app};
    auto nubo = app.window(kNuboLabel);
    ASSERT_TRUE(nubo);
    // Where start-up put the bar (the window manager may still be moving it there).
    auto placement = nubo_layout(app, *nubo);
    ASSERT_TRUE(placement) << placement.error();
    const auto& position = placement->window_position;
    const auto& size = placement->window_size;
    const platform::ScreenRect bar{position.x, position.y,
                                   position.x + static_cast<int32_t>(size.width),
                                   position.y + static_cast<int32_t>(size.height)};
    platform::X11ScreenCapture screen;
    EXPECT_TRUE(eventually([&] { return black_pixels(screen, bar) > 100; }))
        << "the bar never showed on the screen";

    std::promise<Result<Json>> replied;
    app.post([&] {
      framework::CommandRequest request{
          "capture_screen",
          Json::object(),
          "nubo",
          framework::Reply([&](Result<Json> r) { replied.set_value(std::move(r)); }),
          {}};
      EXPECT_TRUE(invoke_handler(app, request));
    });
    auto answer = replied.get_future();
    ASSERT_EQ(answer.wait_for(testing::kStateWait), std::future_status::ready);
    auto reply = answer.get();
    ASSERT_TRUE(reply) << reply.error();

    auto preview = screen::testing::decode_data_url((*reply)["preview"].get<std::string>());
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->width, 320);
    EXPECT_EQ(preview->height, 180);
    EXPECT_EQ(off_colour(*preview), 0u) << "the preview shows more than the screen behind the bar";
    auto full = app.state<screen::Screens>().find_capture((*reply)["id"].get<std::string>());
    ASSERT_TRUE(full);
    auto decoded = screen::testing::decode_data_url(*full);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 1600);
    EXPECT_EQ(decoded->height, 900);
    EXPECT_EQ(off_colour(*decoded), 0u)
        << "the full image shows more than the screen behind the bar";

    EXPECT_TRUE(eventually([&] { return black_pixels(screen, bar) > 100; }))
        << "the bar didn't come back after the capture";
  };
  // The context's windows exist once the loop is ready.
  std::thread scenario;
  const int code = framework::run_until_exit(app, [&](framework::App&, framework::RunEvent event) {
    if (event == framework::RunEvent::Ready) scenario = std::thread(run_scenario);
  });
  if (scenario.joinable()) scenario.join();
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace tovalo
