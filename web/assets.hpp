#pragma once
// The built pages, embedded by the build (see web/CMakeLists.txt).

#include "framework/context.hpp"

namespace tovalo {

framework::AssetTable embedded_assets();

}  // namespace tovalo
