#pragma once
// The framework modules a page could call, each with its operations and default permission set,
// and the grant table the two pages get from them.

#include <string>
#include <vector>

#include "framework/context.hpp"

namespace tovalo {

// Which permissions the pages of the matching windows hold.
struct Capability {
  std::vector<std::string>
      permissions;                   // qualified ids, e.g. "core:default", "core:app:allow-name"
  std::vector<std::string> windows;  // glob patterns over window labels
  bool local_only = true;            // only pages the host serves itself
};

// The fourteen manifests, in a fixed order.
std::vector<framework::PermissionManifest> permission_manifests();

// The one capability: the core defaults for the bar and the Settings window.
Capability page_capability();

// Expands the capability's permissions through the manifests' default sets into one grant per
// allowed operation, keyed "<module>:allow-<operation>". Fails on an id no manifest knows.
framework::Result<framework::GrantTable> resolve_grants(
    const std::vector<framework::PermissionManifest>& manifests, const Capability& capability);

}  // namespace tovalo
