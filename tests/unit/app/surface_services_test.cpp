// The bar's desktop services over what a layer surface sees of the pointer and the keyboard.

#include "app/surface_services.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace tovalo {
namespace {

using namespace std::chrono_literals;

TEST(SurfaceServices, PointerIsFarAwayOnceItLeavesTheSurfaces) {
  auto input = std::make_shared<framework::SurfaceInput>();
  // The callback receives watched regions; none is set in this test, so it has nothing to do.
  SurfacePointer pointer(input, [](platform::WindowHandle, const platform::ClientRegion&) {});
  input->update([](framework::SurfaceInputState& s) {
    s.pointer_over = true;
    s.x = 960;
    s.y = 2;
    s.ctrl_down = true;
    s.primary_down = true;
  });
  auto over = pointer.query();
  ASSERT_TRUE(over);
  EXPECT_EQ(over->x, 960);
  EXPECT_EQ(over->y, 2);
  EXPECT_TRUE(over->ctrl_down);
  EXPECT_TRUE(over->primary_down);

  // The last position seen is at the edge of the bar: reporting it would keep the bar open.
  input->update([](framework::SurfaceInputState& s) { s.pointer_over = false; });
  auto away = pointer.query();
  // A pointer that is elsewhere is still an answer, not a failed query.
  ASSERT_TRUE(away);
  // Only pointer_over was changed: the shared state still holds 960, 2 and both flags as true. The
  // far position and the released buttons therefore come from query() itself.
  EXPECT_LT(away->x, -1000);
  EXPECT_LT(away->y, -1000);
  EXPECT_FALSE(away->ctrl_down);
  EXPECT_FALSE(away->primary_down);
}

TEST(SurfaceServices, WatchedRegionReachesTheSurfaceOnlyWhenItChanges) {
  std::vector<std::pair<platform::WindowHandle, platform::ClientRegion>> set;
  SurfacePointer pointer(
      std::make_shared<framework::SurfaceInput>(),
      [&](platform::WindowHandle w, const platform::ClientRegion& r) { set.emplace_back(w, r); });
  const platform::ClientRegion idle{250, 0, 220, 36}, opened{20, 0, 680, 320};
  pointer.watch_region(9, idle);
  pointer.watch_region(9, idle);
  pointer.watch_region(9, opened);
  pointer.watch_region(9, idle);
  // Four calls give three entries. The second idle equals the one before it and is dropped, while
  // the last idle follows opened and is passed on, so the comparison is with the latest region and
  // not with earlier ones.
  ASSERT_EQ(set.size(), 3u);
  EXPECT_EQ(set[1].second, opened);
  EXPECT_EQ(set[2].second, idle);
}

TEST(SurfaceServices, ForegroundIsTheSurfaceWithTheKeyboardElseAnotherWindow) {
  auto input = std::make_shared<framework::SurfaceInput>();
  SurfaceForeground foreground(input);
  // In a fresh state no surface has the keyboard, which reads as another window being in front.
  EXPECT_EQ(foreground.foreground_window(), SurfaceForeground::kOtherWindow);
  input->update([](framework::SurfaceInputState& s) { s.keyboard_surface = 0x5000; });
  EXPECT_EQ(foreground.foreground_window(), platform::WindowHandle{0x5000});
  // Nothing is known of other windows: never maximised or covering the screen.
  EXPECT_FALSE(foreground.is_maximized(SurfaceForeground::kOtherWindow));
  EXPECT_FALSE(foreground.window_rect(SurfaceForeground::kOtherWindow));
  EXPECT_TRUE(foreground.activate(SurfaceForeground::kOtherWindow));
}

TEST(SurfaceServices, EventsWakeOnAChangeAndTimeOutWithoutOne) {
  auto input = std::make_shared<framework::SurfaceInput>();
  SurfaceEvents events(input);
  // Running out of time is a successful wait with no event set, not an error.
  auto quiet = events.wait(10ms);
  ASSERT_TRUE(quiet);
  EXPECT_FALSE(quiet->any());

  std::thread mover([&] {
    // The pause makes it likely that the wait below is already blocked when the change comes.
    std::this_thread::sleep_for(20ms);
    input->update([](framework::SurfaceInputState& s) { s.x = 5; });
  });
  const auto started = std::chrono::steady_clock::now();
  // The timeout is twice the 30 s allowed below, so a wait that missed the change fails the time
  // check, while a slow machine still has ample room to pass.
  auto woken = events.wait(60s);
  // Joined before the next ASSERT: leaving the test with the thread still joinable would end the
  // process through std::terminate.
  mover.join();
  ASSERT_TRUE(woken);
  EXPECT_TRUE(woken->input);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
  // Seen once: the next wait is quiet again.
  auto after = events.wait(0ms);
  ASSERT_TRUE(after);
  EXPECT_FALSE(after->any());
}

TEST(SurfaceServices, StripIsTheExclusiveZoneAndRemovingReleasesIt) {
  std::vector<std::pair<platform::WindowHandle, uint32_t>> zones;
  ExclusiveZoneShell shell([&](platform::WindowHandle w, uint32_t h) { zones.emplace_back(w, h); });
  const platform::ScreenRect strip{0, 0, 1920, 38};
  EXPECT_TRUE(shell.new_bar(7, strip));
  EXPECT_EQ(shell.query_pos(7, strip), strip);
  EXPECT_TRUE(shell.set_pos(7, strip));
  // Top and bottom are both 10, so this strip has no height. It is refused and adds nothing to
  // zones.
  EXPECT_FALSE(shell.set_pos(7, platform::ScreenRect{0, 10, 1920, 10}));
  shell.remove(7, strip);
  // The accepted calls together give one entry of 38, the strip's bottom minus its top; remove
  // sets the zone back to 0.
  const std::vector<std::pair<platform::WindowHandle, uint32_t>> expected = {{7, 38}, {7, 0}};
  EXPECT_EQ(zones, expected);
}

}  // namespace
}  // namespace tovalo
