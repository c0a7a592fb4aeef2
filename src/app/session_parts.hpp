#pragma once
// The services that depend on the session and the backend, chosen here once: nothing else asks
// which display server it runs on.

#include <functional>
#include <memory>

#include "app/desktop.hpp"
#include "app/session.hpp"
#include "framework/backend.hpp"
#include "framework/global_shortcut.hpp"

namespace tovalo {

struct SessionParts {
  std::shared_ptr<DesktopServices> desktop;
  std::function<std::unique_ptr<framework::Backend>()> backend;
  std::unique_ptr<framework::GlobalShortcuts> shortcuts;
};

SessionParts session_parts(Session session);

}  // namespace tovalo
