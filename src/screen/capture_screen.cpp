#include "screen/capture_screen.hpp"

#include <fmt/format.h>

#include <future>
#include <thread>

#include "bar/window.hpp"
#include "context/context.hpp"
#include "events/outbox.hpp"
#include "screen/capture_monitor.hpp"
#include "screen/screens.hpp"

namespace tovalo::screen {

void exclude_from_capture(const framework::App& app, const framework::Window& window,
                          bool exclude) {
  // No display server has a capture exclusion of its own. An X11 compositor leaves a window at
  // opacity 0 out of the picture it paints into the root window, at once; Wayland compositors
  // (XWayland's windows included) ignore the opacity but show a fully transparent frame as it
  // is, so the window also draws one, and the picture is taken once the compositor has it.
  auto done = std::make_shared<std::promise<void>>();
  auto confirmed = done->get_future();
  app.post([window, exclude, done] {
    (void)window.set_opacity(exclude ? 0.0 : 1.0);
    if (!window.set_blank(exclude, [done] { done->set_value(); })) done->set_value();
  });
  // A dropped post (the loop has ended) or a window that went breaks the promise, which ends
  // the wait as well.
  confirmed.wait_for(kExclusionWait);
  if (exclude) std::this_thread::sleep_for(kRepaintPause);
}

net::awaitable<framework::Result<framework::Json>> capture_screen(
    framework::App app, std::shared_ptr<platform::ScreenCapture> screen) {
  auto window = app.window(kNuboLabel);
  if (!window) co_return framework::fail("no nubo window");
  auto* screens = app.try_state<Screens>();
  if (screens == nullptr) co_return framework::fail("the capture store is not registered");
  auto placement = nubo_layout(app, *window);
  if (!placement) co_return framework::fail(placement.error());
  const int32_t x = placement->monitor_rect.position.x;
  const int32_t y = placement->monitor_rect.position.y;

  exclude_from_capture(app, *window, true);
  tl::expected<CaptureImages, std::string> outcome = tl::unexpected(std::string());
  auto job = [screen, x, y] { return capture_monitor(*screen, x, y); };
  try {
    outcome = co_await run_blocking(std::move(job));
  } catch (const std::bad_alloc&) {
    outcome = tl::unexpected(std::string("couldn't capture the screen: out of memory"));
  } catch (const std::exception& e) {
    outcome = tl::unexpected(fmt::format("the capture stopped: {}", e.what()));
  } catch (...) {
    outcome = tl::unexpected(std::string("the capture stopped unexpectedly"));
  }
  exclude_from_capture(app, *window, false);
  if (!outcome) co_return framework::fail(std::move(outcome.error()));

  // The id is taken only now: a failed capture uses up no number.
  Capture capture{next_id("screen"), std::move(outcome->full)};
  framework::Json reply = framework::Json::object();
  reply["id"] = capture.id;
  reply["preview"] = std::move(outcome->preview);
  screens->add_capture(std::move(capture));
  co_return reply;
}

}  // namespace tovalo::screen
