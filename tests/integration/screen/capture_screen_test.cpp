// capture_screen through the dispatcher on the headless framework, with made-up monitors: the
// monitor the bar is on, the bar left out while the pixels are read and back afterwards
// whatever happens, the kept full image, and the replies the page shows.

#include "screen/capture_screen.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/use_future.hpp>
#include <filesystem>
#include <functional>

#include "../../unit/screen/decoded_jpeg.hpp"
#include "commands/dispatcher.hpp"
#include "events/outbox.hpp"
#include "fake_screen_capture.hpp"
#include "headless_app.hpp"
#include "nubo_context.hpp"
#include "screen/commands.hpp"
#include "screen/screens.hpp"
#include "settings/store.hpp"

namespace tovalo::screen {
namespace {

using framework::Json;
using framework::Monitor;
using platform::FakeScreenCapture;
using platform::ScreenRect;
using tovalo::testing::HeadlessApp;

// The work area is the whole monitor, as if no panel took any of it.
Monitor monitor(std::string name, int32_t x, int32_t y, uint32_t w, uint32_t h) {
  Monitor m;
  m.name = std::move(name);
  m.position = {x, y};
  m.size = {w, h};
  m.work_area = {{x, y}, {w, h}};
  return m;
}

// The number the next generated id will carry.
uint64_t next_number() {
  // Asking uses up a number itself, hence the one added: "probe-7" gives 8. That holds only while
  // nothing else draws an id in between, and it relies on all prefixes sharing one counter.
  const std::string probe = next_id("probe");
  return std::stoull(probe.substr(probe.find('-') + 1)) + 1;
}

// Each test starts with a host whose settings choose no monitor. A test that needs another calls
// start again, which replaces the host, the fake capture and the kept images together.
class CaptureScreen : public ::testing::Test {
 protected:
  void SetUp() override { start(std::nullopt); }

  void start(std::optional<std::string> chosen_monitor) {
    // The old host goes first, so it is gone before the objects its commands use are replaced and
    // before a second one is built.
    host_.reset();
    Settings settings = default_settings();
    settings.display.monitor = std::move(chosen_monitor);
    auto store = std::make_shared<SettingsStore>(
        std::filesystem::temp_directory_path() / "tovalo-screen-unused.json", settings);
    screen_ = std::make_shared<FakeScreenCapture>();
    screens_ = std::make_shared<Screens>();
    auto bodies = std::make_shared<CommandBodies>();
    add_screen_commands(*bodies, screen_);
    host_ = std::make_unique<HeadlessApp>(tovalo::testing::nubo_context("test.tovalo.screen"),
                                          [&](framework::Builder& b) {
                                            b.manage(std::make_shared<Outbox>());
                                            b.manage(store);
                                            b.manage(screens_);
                                            b.manage(bodies);
                                            b.invoke_handler(invoke_handler);
                                          });
    ASSERT_TRUE(host_->built()) << host_->build_error();
    // The same two monitors are described twice and must agree: here by position and size, for the
    // fake capture by their edges. The second one's right edge is 1920 + 2560 = 4480.
    host_->backend().set_monitors(
        {monitor("DP-1", 0, 0, 1920, 1080), monitor("DP-2", 1920, 0, 2560, 1440)});
    screen_->add_monitor({0, 0, 1920, 1080}, {200, 30, 30, 255});
    screen_->add_monitor({1920, 0, 4480, 1440}, {30, 30, 200, 255});
    nubo_ = *host_->backend().find("nubo");
    // The bar's opacity and blank frame as the capture sees them.
    screen_->on_capture([this] {
      // Runs in the middle of a capture, so it reads what the window is set to at the moment the
      // pixels would be taken.
      opacity_seen_ = host_->backend().record(nubo_)->opacity;
      blank_seen_ = host_->backend().record(nubo_)->blank;
    });
  }

  framework::Result<Json> capture() { return host_->call("nubo", "capture_screen"); }
  double opacity() { return host_->backend().record(nubo_)->opacity; }
  bool blank() { return host_->backend().record(nubo_)->blank; }

  std::shared_ptr<FakeScreenCapture> screen_;
  std::shared_ptr<Screens> screens_;
  std::unique_ptr<HeadlessApp> host_;
  framework::WindowId nubo_ = 0;
  // These start at values the first test doesn't accept, so it fails if the hook never ran. They
  // are atomic because the capture may run on another thread than the test.
  std::atomic<double> opacity_seen_ = -1;
  std::atomic<bool> blank_seen_ = false;
};

TEST_F(CaptureScreen, CapturesTheBarsMonitorWithoutTheBarAndKeepsTheFullImage) {
  // Read before the capture, which then draws exactly this number.
  const uint64_t number = next_number();
  auto reply = capture();
  ASSERT_TRUE(reply) << reply.error();
  ASSERT_TRUE(reply->is_object());
  ASSERT_EQ(reply->size(), 2u);
  EXPECT_EQ(reply->begin().key(), "id");  // members in this order
  EXPECT_EQ((*reply)["id"], "screen-" + std::to_string(number));
  EXPECT_EQ(screen_->captured(), (std::vector<ScreenRect>{{0, 0, 1920, 1080}}));
  EXPECT_EQ(opacity_seen_.load(), 0.0);
  EXPECT_TRUE(blank_seen_.load());
  EXPECT_EQ(opacity(), 1.0);
  EXPECT_FALSE(blank());

  auto preview = testing::decode_data_url((*reply)["preview"].get<std::string>());
  ASSERT_TRUE(preview);
  // 1920x1080 divided by 6 is 320x180. The kept image below is divided by 1.2, to 1600x900, so
  // both keep the monitor's shape.
  EXPECT_EQ(preview->width, 320);
  EXPECT_EQ(preview->height, 180);
  auto full = screens_->find_capture((*reply)["id"].get<std::string>());
  ASSERT_TRUE(full);
  auto decoded = testing::decode_data_url(*full);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 1600);
  EXPECT_EQ(decoded->height, 900);
}

TEST_F(CaptureScreen, BarOnTheSecondMonitorCapturesThatMonitorWhole) {
  start("DP-2");
  auto reply = capture();
  ASSERT_TRUE(reply) << reply.error();
  // The rectangle is in desktop coordinates, so it starts at 1920 and not at 0.
  EXPECT_EQ(screen_->captured(), (std::vector<ScreenRect>{{1920, 0, 4480, 1440}}));
}

TEST_F(CaptureScreen, FailuresRestoreTheBarAndUseUpNoId) {
  // One case for each stage that can fail: finding the monitor, reading its pixels, and an
  // exception out of the library. Each has its own opening words in the error.
  const struct {
    const char* name;
    std::function<void(FakeScreenCapture&)> arrange;
    std::string want;
  } kCases[] = {
      {"monitor gone since the placement", [](FakeScreenCapture& s) { s.remove_monitors(); },
       "couldn't find the screen: Not found monitor"},
      {"pixels not read", [](FakeScreenCapture& s) { s.fail_captures("Get RGBA data failed"); },
       "couldn't capture the screen: Get RGBA data failed"},
      {"library throws", [](FakeScreenCapture& s) { s.throw_on_capture(true); },
       "the capture stopped: capture library broke"},
  };
  // Drawn once, before all the cases. The capture that succeeds after them must still get this
  // number, which shows that none of the three failures drew one.
  const uint64_t number = next_number();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A fresh fake for each case, so the fault arranged for one doesn't carry over into the next.
    start(std::nullopt);
    c.arrange(*screen_);
    auto reply = capture();
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), c.want);
    EXPECT_EQ(opacity(), 1.0);
    EXPECT_FALSE(blank());
  }
  start(std::nullopt);
  auto reply = capture();
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ((*reply)["id"], "screen-" + std::to_string(number));
}

TEST_F(CaptureScreen, NoPlacementLeavesTheBarAlone) {
  // Only the framework loses its monitors. The fake still has both, so an empty list of captures
  // shows that the command gave up before it tried one.
  host_->backend().set_monitors({});
  // Half opacity is neither the hidden 0 nor the usual 1, so hiding the bar or "restoring" it to 1
  // would both show.
  ASSERT_TRUE(host_->app().window("nubo")->set_opacity(0.5));
  auto reply = capture();
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "no monitor found");
  EXPECT_EQ(opacity(), 0.5);
  EXPECT_TRUE(screen_->captured().empty());
}

TEST_F(CaptureScreen, NoBarWindow) {
  host_->backend().user_closes(nubo_);
  // Lets the close be dealt with first, so that the body looks for a window that is already gone.
  host_->drain();
  // No page is left to ask, so the body runs as the dispatcher would start it.
  auto reply = net::co_spawn(Runtime::get().executor(), capture_screen(host_->app(), screen_),
                             net::use_future)
                   .get();
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "no nubo window");
  EXPECT_TRUE(screen_->captured().empty());
}

}  // namespace
}  // namespace tovalo::screen
