// The bar's host side on the headless framework: placement applied to the window, the page told
// through the Outbox, the drop with dock.json and the settings, the drag and typing commands.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "bar/commands.hpp"
#include "bar/dock/store.hpp"
#include "bar/drag_state.hpp"
#include "bar/hit_state.hpp"
#include "bar/services.hpp"
#include "bar/window.hpp"
#include "events/outbox.hpp"
#include "fake_appbar_shell.hpp"
#include "fake_clock.hpp"
#include "fake_foreground.hpp"
#include "fake_pointer.hpp"
#include "headless_app.hpp"
#include "nubo_context.hpp"
#include "settings/store.hpp"

namespace tovalo {
namespace {

using framework::Json;
using framework::Monitor;
using framework::PhysicalPosition;
using framework::PhysicalSize;
using platform::FakeAppBarShell;
using platform::ScreenRect;
using testing::HeadlessApp;

// Calls the bar's host functions directly and checks what they leave behind in the headless
// window, the fake shell, the page's deliveries and two files in a temporary directory. SetUp
// builds the app around stores and fakes that the fixture also holds, describes two monitors and
// flushes the Outbox, so a later layout event can reach the page. Placement and drag tests then
// set a cursor position and call relayout, begin_drag and end_drag; an end_drag without a running
// drag changes nothing.
framework::Context bar_context() {
  auto c = testing::nubo_context("test.tovalo.bar");
  c.grants["core:event:allow-listen"] = {{"nubo", "settings"}, true};
  return c;
}

// Sizes are physical pixels. bottom_bar shortens the work area alone and must not exceed h, since
// the subtraction is unsigned: DP-1 with 40 is 1080 high with a work area of 1040.
Monitor monitor(std::string name, int32_t x, int32_t y, uint32_t w, uint32_t h, double sf,
                uint32_t bottom_bar = 0) {
  Monitor m;
  m.name = std::move(name);
  m.position = {x, y};
  m.size = {w, h};
  m.work_area = {{x, y}, {w, h - bottom_bar}};
  m.scale_factor = sf;
  return m;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The stackings asked for, in order: true over full-screen windows.
class RecordingStacking final : public platform::FullscreenStacking {
 public:
  // The list is shared with the fixture, because the object itself is moved into BarServices and
  // the test can't reach it afterwards.
  explicit RecordingStacking(std::shared_ptr<std::vector<bool>> asked) : asked_(std::move(asked)) {}
  void set_over_fullscreen(platform::WindowHandle, bool over) override { asked_->push_back(over); }

 private:
  std::shared_ptr<std::vector<bool>> asked_;
};

class NotchHost : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("tovalo-bar-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    auto shell = std::make_unique<FakeAppBarShell>();
    // Taken before the move: the shell belongs to BarServices from then on, and the fixture's
    // services_ keeps that alive.
    shell_ = shell.get();
    services_ = std::make_shared<BarServices>(
        std::make_unique<platform::FakePointer>(), std::make_unique<platform::FakeForeground>(),
        std::move(shell), std::make_unique<platform::FakeClock>(), nullptr,
        std::make_unique<RecordingStacking>(stackings_));
    Settings settings = default_settings();
    settings.display.reserve_space = true;
    store_ = std::make_shared<SettingsStore>(dir_ / "settings.json", settings);
    dock_ = load_dock_store(dir_ / "dock.json");
    host_ = std::make_unique<HeadlessApp>(bar_context(), [this](framework::Builder& b) {
      b.manage(std::make_shared<HitState>());
      b.manage(std::make_shared<DragState>());
      b.manage(std::make_shared<Outbox>());
      b.manage(services_);
      b.manage(store_);
      b.manage(dock_);
    });
    ASSERT_TRUE(host_->built()) << host_->build_error();
    host_->backend().set_monitors(
        {monitor("DP-1", 0, 0, 1920, 1080, 1, 40), monitor("DP-2", 1920, 0, 2560, 1440, 1.5)});
    nubo_id_ = *host_->backend().find("nubo");
    // The page listens for the layout, and has announced itself.
    ASSERT_TRUE(
        host_->call("nubo", "plugin:event.listen",
                    {{"event", "nubo:dock"}, {"target", {{"kind", "Any"}}}, {"handler", 1}}));
    // From here the Outbox passes events on at once; without the flush it would hold them and
    // dock_events() would stay empty.
    app().state<Outbox>().flush(app());
  }
  void TearDown() override {
    host_.reset();
    std::filesystem::remove_all(dir_);
  }

  framework::App& app() { return host_->app(); }
  framework::Window nubo() { return *app().window("nubo"); }
  // Drains first, then returns the layout payloads since the start of the test, not since the last
  // call. That is why the drag test finds its drop at index 1, after the relayout at index 0.
  std::vector<Json> dock_events() {
    host_->drain();
    std::vector<Json> out;
    for (const auto& d : host_->backend().deliveries(nubo_id_))
      if (d.event == "nubo:dock") out.push_back(d.payload);
    return out;
  }
  framework::headless::WindowRecord record() { return *host_->backend().record(nubo_id_); }

  std::filesystem::path dir_;
  FakeAppBarShell* shell_ = nullptr;
  std::shared_ptr<std::vector<bool>> stackings_ = std::make_shared<std::vector<bool>>();
  std::shared_ptr<BarServices> services_;
  std::shared_ptr<SettingsStore> store_;
  std::shared_ptr<DockStore> dock_;
  std::unique_ptr<HeadlessApp> host_;
  framework::WindowId nubo_id_ = 0;
};

TEST_F(NotchHost, RelayoutPlacesTheNotchOnceAndTellsThePageOnce) {
  ASSERT_TRUE(relayout(app(), nubo()));
  EXPECT_EQ(record().position, (PhysicalPosition{600, 0}));
  EXPECT_EQ(record().size, (PhysicalSize{720, 340}));
  EXPECT_EQ(shell_->sent().size(), 3u);  // NEW, QUERYPOS, SETPOS
  ASSERT_TRUE(relayout(app(), nubo()));
  EXPECT_EQ(shell_->sent().size(), 3u) << "a steady bar sends no shell messages";
  const auto events = dock_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].dump(), R"({"layout":{"mode":"notch"},"shift":null})");
}

TEST_F(NotchHost, RelayoutStacksTheBarOverFullScreenWindowsOnlyWhenItMustNotHide) {
  ASSERT_TRUE(relayout(app(), nubo()));
  Settings settings = store_->snapshot();
  settings.display.hide_in_fullscreen = false;
  ASSERT_TRUE(set_settings(app(), *store_, settings));
  ASSERT_TRUE(relayout(app(), nubo()));
  // The default is to hide, hence false from the first relayout and true after the change. The
  // comparison is exact, so a further request from set_settings itself would fail it.
  EXPECT_EQ(*stackings_, (std::vector<bool>{false, true}));
}

TEST_F(NotchHost, RelayoutDuringADragDoesNothing) {
  app().state<DragState>().begin({{0, 0}, {0, 0}});
  // Success is still reported here: a running drag is a reason to skip the work, not an error.
  ASSERT_TRUE(relayout(app(), nubo()));
  EXPECT_EQ(record().position, (PhysicalPosition{0, 0}));
  EXPECT_TRUE(dock_events().empty());
  EXPECT_TRUE(shell_->sent().empty());
}

TEST_F(NotchHost, DragToTheLeftEdgeDocksWritesDockJsonAndShiftsThePage) {
  ASSERT_TRUE(relayout(app(), nubo()));
  host_->backend().set_cursor({960, 20});
  ASSERT_TRUE(begin_drag(app()));
  EXPECT_EQ(shell_->sent().back().message, FakeAppBarShell::Message::remove);
  // The watcher would have moved the window with the pointer.
  ASSERT_TRUE(nubo().set_position({-500, 400}));
  host_->backend().set_cursor({100, 500});
  end_drag(app());
  end_drag(app());  // the second finds no drag

  // The place along the edge is a share of the work area's height, 1080 - 40 = 1040, so a drop at
  // y 500 stores 500 / 1040, about 0.48. Json prints the expected number so that both sides use
  // the same digits.
  EXPECT_EQ(read_file(dir_ / "dock.json"),
            R"({"monitor":"DP-1","edge":"left","along":)" + Json(500.0 / 1040).dump() + "}");
  // The window is 560 high and centred on the drop, 500 - 280 = 220; the page gets that 280 as y
  // inside the window.
  EXPECT_EQ(record().position, (PhysicalPosition{0, 220}));
  EXPECT_EQ(record().size, (PhysicalSize{420, 560}));
  const auto events = dock_events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1]["layout"].dump(), R"({"mode":"docked","edge":"left","x":0.0,"y":280.0})");
  // The old window position minus the new one: -500 - 0 = -500 and 400 - 220 = 180.
  EXPECT_EQ(events[1]["shift"].dump(), "[-500.0,180.0]");
  EXPECT_FALSE(app().state<DragState>().running());
  EXPECT_EQ(shell_->sent().back().message, FakeAppBarShell::Message::remove)
      << "a dock reserves no strip";

  // The next start reads it back.
  EXPECT_EQ(load_dock_store(dir_ / "dock.json")->record(),
            (Docked{"DP-1", Edge::left, 500.0 / 1040}));
}

TEST_F(NotchHost, DropIntoTheNotchOfAnotherMonitorChangesTheDisplaySetting) {
  ASSERT_TRUE(relayout(app(), nubo()));
  host_->backend().set_cursor({960, 20});
  ASSERT_TRUE(begin_drag(app()));
  host_->backend().set_cursor({1920 + 1280, 10});
  end_drag(app());
  host_->drain();
  EXPECT_EQ(store_->snapshot().display.monitor, "DP-2");
  EXPECT_EQ(read_file(dir_ / "dock.json"), "null");
  // DP-2 has scale 1.5, so the 720×340 notch becomes 1080×510 physical pixels, centred at 1920 +
  // (2560 - 1080) / 2 = 2660.
  EXPECT_EQ(record().position, (PhysicalPosition{1920 + 740, 0}));
  EXPECT_EQ(record().size, (PhysicalSize{1080, 510}));
  EXPECT_EQ(shell_->sent().back().message, FakeAppBarShell::Message::set_pos);
  // The rectangle holds edges, not a width: DP-2 runs from 1920 to 1920 + 2560 = 4480.
  EXPECT_EQ(shell_->sent().back().rect, (ScreenRect{1920, 0, 4480, 48}));
  const auto events = dock_events();
  ASSERT_FALSE(events.empty());
  EXPECT_FALSE(events.back()["shift"].is_null());
}

TEST_F(NotchHost, DropIntoTheNotchOfTheChosenMonitorLeavesTheSettingsAlone) {
  host_->backend().set_cursor({960, 20});
  ASSERT_TRUE(begin_drag(app()));
  // The cursor hasn't moved since the pick-up, so the drop lands on the monitor already in use.
  // The missing file shows that nothing was saved at all.
  end_drag(app());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "settings.json"));
  EXPECT_EQ(store_->snapshot().display.monitor, std::nullopt);
}

TEST_F(NotchHost, CommandsWithoutTheBarWindow) {
  host_->backend().user_closes(nubo_id_);
  host_->drain();
  EXPECT_EQ(dock_layout(app()).error(), "no nubo window");
  EXPECT_EQ(begin_drag(app()).error(), "no nubo window");
  EXPECT_FALSE(app().state<DragState>().running());
  // With no window and no drag this has to return quietly. The typing flag set next is still
  // recorded, since it lives in HitState and not in the window.
  end_drag(app());
  set_typing(app(), true);
  EXPECT_TRUE(app().state<HitState>().typing());
}

TEST_F(NotchHost, TypingMakesTheBarFocusableThenFocusesIt) {
  set_typing(app(), true);
  host_->drain();
  EXPECT_TRUE(record().focusable);
  EXPECT_TRUE(record().focused);
  set_typing(app(), false);
  host_->drain();
  EXPECT_FALSE(record().focusable);
  EXPECT_FALSE(app().state<HitState>().typing());
}

TEST_F(NotchHost, DockLayoutAndMonitorList) {
  EXPECT_EQ(dock_layout(app())->dump(), R"({"mode":"notch"})");
  auto list = list_monitors(app());
  ASSERT_TRUE(list);
  EXPECT_EQ((*list)[0]["label"], "Display 1 — 1920×1080 (primary)");
  EXPECT_EQ((*list)[1]["label"], "Display 2 — 2560×1440");
}

TEST_F(NotchHost, AnInteractiveReportTakesThePointerAtOnceOnlyOverItsOutline) {
  // set_hit_rect is run through call_on_main, and the record is checked with no drain in between,
  // so the effect has to be immediate.
  const auto report = [&](bool interactive) {
    ASSERT_TRUE(app().call_on_main([&] { set_hit_rect(app(), {20, 0, 300, 120}, interactive); }));
  };
  report(true);
  EXPECT_FALSE(record().ignore_cursor);
  // The outline grows by 4 on each side: 20 - 4 = 16, 0 - 4 = -4, 300 + 8 = 308 and 120 + 8 = 128.
  EXPECT_EQ(record().input_region, (framework::PhysicalRect{{16, -4}, {308, 128}}))
      << "the card takes a click before the watcher has looked at the pointer";
  report(false);
  EXPECT_TRUE(record().ignore_cursor) << "an idle bar lets clicks through until the watcher takes";
  EXPECT_EQ(record().input_region, std::nullopt);
}

TEST_F(NotchHost, ExitReleasesTheStrip) {
  ASSERT_TRUE(relayout(app(), nubo()));
  // Forgets the messages of the reservation, so the count covers the two releases; the second
  // finds nothing reserved and sends none.
  shell_->clear();
  release_top_appbar(app());
  release_top_appbar(app());
  EXPECT_EQ(shell_->sent().size(), 1u);
}

}  // namespace
}  // namespace tovalo
