#include "bar/input_region.hpp"

#include <algorithm>
#include <cmath>

#include "bar/numbers.hpp"

namespace tovalo {

namespace {
constexpr double kHitMargin = 4;  // CSS pixels, as the watcher's inside test
}

InputRegion input_region(bool watcher_takes, const std::optional<HitReport>& hit,
                         double scale_factor) {
  // A grab, a docked bar and a drag take the whole window, as the watcher always had them.
  if (!hit || !hit->interactive)
    return {watcher_takes ? InputRegion::Kind::whole : InputRegion::Kind::none, {}};
  const double s = std::isfinite(scale_factor) && scale_factor > 0 ? scale_factor : 1;
  const Rect& r = hit->rect;
  const double left = std::floor((r.x - kHitMargin) * s);
  const double top = std::floor((r.y - kHitMargin) * s);
  const double right = std::ceil((r.x + r.width + kHitMargin) * s);
  const double bottom = std::ceil((r.y + r.height + kHitMargin) * s);
  InputRegion region{InputRegion::Kind::outline, {}};
  region.outline.position = {to_i32_position(left), to_i32_position(top)};
  region.outline.size = {to_u32_size(right - left), to_u32_size(bottom - top)};
  return region;
}

}  // namespace tovalo
