// The bar left out of a capture in a real Wayland session (headless sway with Debian's
// xdg-desktop-portal and xdg-desktop-portal-wlr), where the compositor ignores a window's
// opacity: the program's own session parts (the bar as this session serves it), context, pages
// and command bodies, the bar placed and shown as start-up does it, and capture_screen called as
// the page calls it. grim sees the bar's black before; the portal's picture holds only the
// colour behind it; grim sees the bar again after. Run inside the session, as its user.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

#include "../../support/eventually.hpp"
#include "../../unit/screen/decoded_jpeg.hpp"
#include "app/session_parts.hpp"
#include "app/setup.hpp"
#include "assets.hpp"
#include "bar/window.hpp"
#include "commands/dispatcher.hpp"
#include "context/context.hpp"
#include "framework/gtk.hpp"
#include "platform/linux/portal_screen_capture.hpp"
#include "platform/linux/wayland_globals.hpp"
#include "screen/screens.hpp"
#include "settings/file.hpp"
#include "settings/store.hpp"

namespace tovalo {
namespace {

using namespace std::chrono_literals;
using framework::Json;
using framework::Result;
namespace fs = std::filesystem;

constexpr uint8_t kBehind[3] = {0x33, 0x66, 0x99};  // sway's background, behind the bar

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

bool near(const uint8_t* rgb, const uint8_t* want, int tolerance) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(int{rgb[i]} - int{want[i]}) > tolerance) return false;
  return true;
}

// The whole output as grim sees it.
std::optional<platform::RgbaImage> grim_picture() {
  const fs::path file =
      fs::temp_directory_path() / ("grim-bar-" + std::to_string(getpid()) + ".png");
  if (std::system(("grim '" + file.string() + "'").c_str()) != 0) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  fs::remove(file);
  auto picture = platform::decode_picture(bytes);
  if (!picture) return std::nullopt;
  return *picture;
}

// Pixels of the bar's black inside `area` of a picture of the whole output.
size_t black_pixels(const platform::RgbaImage& picture, const platform::ScreenRect& area) {
  size_t count = 0;
  for (int32_t y = std::max(0, area.top); y < std::min<int32_t>(area.bottom, picture.height); ++y)
    for (int32_t x = std::max(0, area.left); x < std::min<int32_t>(area.right, picture.width);
         ++x) {
      const uint8_t* p = &picture.pixels[(size_t(y) * picture.width + x) * 4];
      if (p[0] < 24 && p[1] < 24 && p[2] < 24) ++count;
    }
  return count;
}

// Anywhere on the output: sway places an XWayland panel where it likes (centred, as a floating
// window), and nothing else on this screen is black.
size_t black_on_screen() {
  auto picture = grim_picture();
  return picture ? black_pixels(*picture, {0, 0, INT32_MAX, INT32_MAX}) : 0;
}

size_t off_colour(const screen::testing::DecodedJpeg& image) {
  size_t count = 0;
  for (size_t i = 0; i < image.rgb.size(); i += 3)
    if (!near(&image.rgb[i], kBehind, 16)) ++count;
  return count;
}

bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = testing::kStateWait) {
  return tovalo::testing::eventually(condition, limit, 100ms);
}

TEST(WaylandPortalCapture, TheBarIsLeftOutOfThePortalsPictureAndComesBack) {
  ASSERT_TRUE(std::getenv("WAYLAND_DISPLAY")) << "not inside a Wayland session";
  ASSERT_EQ(std::system("swaymsg output '*' bg '#336699' solid_color >/dev/null"), 0);

  const auto session = choose_session({environment, platform::wayland_globals});
  ASSERT_TRUE(session) << session.error();
  SessionParts parts = session_parts(*session);
  framework::Builder builder;
  register_early_states(builder, *parts.desktop);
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
  auto built = builder.build(build_context(embedded_assets()), parts.backend());
  ASSERT_TRUE(built) << built.error();
  framework::App app = *built;

  auto run_scenario = [app]() mutable {
    struct Finish {
      framework::App app;
      ~Finish() {
        app.post([a = app] { a.exit(0); });
      }
    } finish{app};
    auto nubo = app.window(kNuboLabel);
    ASSERT_TRUE(nubo);
    EXPECT_TRUE(eventually([&] { return black_on_screen() > 100; }))
        << "grim never saw the bar on the screen";
    if (auto before = grim_picture()) {
      const uint8_t* corner = &before->pixels[(size_t(before->height - 5) * before->width + 5) * 4];
      EXPECT_TRUE(near(corner, kBehind, 4)) << "the screen behind the bar is not sway's colour";
    }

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
    EXPECT_EQ(off_colour(*preview), 0u) << "the bar shows in the portal's preview";
    auto full = app.state<screen::Screens>().find_capture((*reply)["id"].get<std::string>());
    ASSERT_TRUE(full);
    auto decoded = screen::testing::decode_data_url(*full);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(off_colour(*decoded), 0u) << "the bar shows in the portal's full picture";
    EXPECT_FALSE(fs::exists(platform::kWlrPicturePath));

    EXPECT_TRUE(eventually([&] { return black_on_screen() > 100; }))
        << "the bar didn't come back after the capture";
  };
  std::thread scenario;
  const int code = framework::run_until_exit(app, [&](framework::App&, framework::RunEvent event) {
    if (event == framework::RunEvent::Ready) scenario = std::thread(run_scenario);
  });
  if (scenario.joinable()) scenario.join();
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace tovalo
