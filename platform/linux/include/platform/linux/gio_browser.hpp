#pragma once
// The desktop's default handler of a URL's scheme, through GIO.

#include <memory>

#include "platform/browser.hpp"

namespace tovalo::platform {

std::unique_ptr<Browser> make_desktop_browser();

}  // namespace tovalo::platform
