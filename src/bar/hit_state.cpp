/*
 * Reads the outline that the page sends, as an object or an array, into a Rect without changing
 * the numbers: negative sizes pass through.
 */
#include "bar/hit_state.hpp"

namespace tovalo {

framework::Result<Rect> read_hit_rect(const framework::Json& value) {
  constexpr const char* kExpected =
      "expected an object with the numbers x, y, width and height, or an array of four numbers";
  double parts[4] = {};
  if (value.is_array()) {
    if (value.size() != 4) return framework::fail(kExpected);
    for (size_t i = 0; i < 4; ++i) {
      if (!value[i].is_number()) return framework::fail(kExpected);
      parts[i] = value[i].get<double>();
    }
  } else if (value.is_object()) {
    const char* keys[4] = {"x", "y", "width", "height"};
    // The keys stand in the array form's order, so both forms fill parts alike. A missing key
    // fails the whole read and never becomes 0.
    for (size_t i = 0; i < 4; ++i) {
      auto it = value.find(keys[i]);
      if (it == value.end() || !it->is_number()) return framework::fail(kExpected);
      parts[i] = it->get<double>();
    }
  } else {
    return framework::fail(kExpected);
  }
  return Rect{parts[0], parts[1], parts[2], parts[3]};
}

}  // namespace tovalo
