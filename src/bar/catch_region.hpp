#pragma once
// Where the bar window must still see the pointer while it lets it through.

#include "bar/hit_state.hpp"
#include "platform/pointer.hpp"

namespace tovalo {

// The reported outline with its hit margin and the top edge above it that opens the notch, in
// the window's CSS pixels.
platform::ClientRegion pointer_catch_region(const Rect& outline);

}  // namespace tovalo
