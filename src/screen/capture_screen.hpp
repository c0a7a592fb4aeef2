#pragma once
// The command that captures the monitor under the bar, with the bar itself left out of the
// picture, keeps the full image in Screens and answers with a preview.

#include <memory>

#include "app/runtime.hpp"
#include "framework/app.hpp"
#include "platform/screen_capture.hpp"

namespace tovalo::screen {

// How long a change of the bar's visibility may take on the event loop before the capture goes
// on regardless, and how long the compositor is given to repaint without the bar.
inline constexpr auto kExclusionWait = std::chrono::milliseconds(500);
inline constexpr auto kRepaintPause = std::chrono::milliseconds(80);

// Makes the bar window fully transparent (exclude: opacity 0 and a blank frame) or opaque and
// drawn again, on the event-loop thread, and waits for the compositor to have the frame at most
// kExclusionWait; after excluding, kRepaintPause more. Never fails: a window that is gone, or a
// loop that doesn't answer, lets the caller go on.
void exclude_from_capture(const framework::App& app, const framework::Window& window, bool exclude);

// {"id": "screen-N", "preview": data URL}, or the error text for the page: "no nubo window",
// the placement's text, or capture_monitor's. Runs as a task; the pixel work runs on the
// blocking pool, and the bar is opaque again before the reply whatever the outcome.
net::awaitable<framework::Result<framework::Json>> capture_screen(
    framework::App app, std::shared_ptr<platform::ScreenCapture> screen);

}  // namespace tovalo::screen
