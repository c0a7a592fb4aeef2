#pragma once
// The application context of host tests: the bar window "nubo", hidden and not focusable, whose
// page may listen for events. Tests add the grants they need beyond that.

#include <string>
#include <utility>

#include "framework/context.hpp"

namespace tovalo::testing {

inline framework::Context nubo_context(std::string identifier) {
  framework::Context c;
  c.identity = {"Tovalo", "0.4.1", std::move(identifier)};
  framework::WindowDefinition nubo;
  nubo.label = "nubo";
  nubo.url = "index.html";
  nubo.visible = false;
  nubo.focusable = false;
  c.windows.push_back(nubo);
  c.grants["core:event:allow-listen"] = {{"nubo"}, true};
  return c;
}

}  // namespace tovalo::testing
