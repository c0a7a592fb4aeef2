#pragma once
// Values a page needs for its very first drawing, handed over inside the document itself: a
// JSON data block (never run, so the policy has nothing to allow) that the page reads before
// its first render, instead of waiting for replies to its first commands.

#include <optional>
#include <string>
#include <string_view>

#include "framework/result.hpp"

namespace framework {

// The id of the data block: document.getElementById(kPageDataId).textContent is the JSON.
inline constexpr std::string_view kPageDataId = "__TOVALO_PAGE_DATA__";

// The document with the data block placed just before its </head> (or, lacking one, ahead of
// everything). Every '<' of the JSON is written as \u003c, so no text inside a value can close
// the block or open markup.
std::string with_page_data(std::string_view html, const Json& data);

}  // namespace framework
