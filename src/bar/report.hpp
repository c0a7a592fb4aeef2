#pragma once
// The bar's diagnostics: one line on standard error.

#include <string_view>

#include "base/report.hpp"

namespace tovalo {

inline void bar_report(std::string_view message) { base::report(message); }

}  // namespace tovalo
