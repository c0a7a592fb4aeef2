#pragma once
// The bar's diagnostics: one line on standard error.

#include <fmt/format.h>

#include <cstdio>
#include <string_view>

namespace tovalo {

inline void bar_report(std::string_view message) {
  fmt::print(stderr, "tovalo: {}\n", message);
  std::fflush(stderr);
}

}  // namespace tovalo
