#pragma once
// The integer rules of the bar's geometry: pixel positions are 32-bit signed, sizes 32-bit
// unsigned, sums wrap around instead of overflowing, and doubles become integers by fixed rules.

#include <cmath>
#include <cstdint>
#include <limits>

namespace tovalo {

// To the nearest whole number, halves away from zero (2.5 → 3, −2.5 → −3).
inline double rounded(double value) { return std::round(value); }

// Below 0 and NaN give 0, above the range the largest size; otherwise the whole part.
inline uint32_t to_u32_size(double value) {
  if (!(value > 0)) return 0;
  if (value >= 4294967295.0) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(value);
}

// Clamped to the range, NaN gives 0; otherwise the whole part.
inline int32_t to_i32_position(double value) {
  if (std::isnan(value)) return 0;
  if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

// An unsigned size taking part in a signed sum counts as its 32-bit signed value.
inline int32_t as_i32(uint32_t size) { return static_cast<int32_t>(size); }

// 32-bit sums and differences with wrap-around; done in unsigned arithmetic, where overflow is
// defined, and converted back (modular since C++20).
inline int32_t wrap_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t wrap_sub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

}  // namespace tovalo
