#pragma once
// The texts of a toast as the bar shows them: markup tags removed, the common entities
// decoded, white space collapsed.

#include <string>
#include <string_view>

namespace tovalo::notify {

// Possibly empty.
std::string clean_toast_text(std::string_view raw);

}  // namespace tovalo::notify
