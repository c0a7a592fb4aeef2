#pragma once
// UTF-8 checks and ASCII comparison for the HTTP code (request heads, form components).

#include <string>
#include <string_view>

namespace tovalo::http {

bool is_valid_utf8(std::string_view bytes);

// Each maximal invalid sequence becomes one U+FFFD, as browsers and most decoders do.
std::string utf8_lossy(std::string_view bytes);

bool iequals_ascii(std::string_view a, std::string_view b);

}  // namespace tovalo::http
