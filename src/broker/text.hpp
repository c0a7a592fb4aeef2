#pragma once
// Small text helpers over UTF-8 bytes shared by the broker's readers and writers.

#include <cstddef>
#include <string>
#include <string_view>

namespace tovalo::broker {

bool is_valid_utf8(std::string_view bytes);

// Each maximal invalid sequence becomes one U+FFFD, as browsers and most decoders do.
std::string utf8_lossy(std::string_view bytes);

// Trims the Unicode White_Space characters from both ends; the text must be valid UTF-8.
std::string_view trim_unicode_space(std::string_view text);

// Number of code points: every byte that is not a continuation byte starts one.
size_t count_code_points(std::string_view text);

// The first `limit` code points of the text, then "…" when anything was cut.
std::string cut_code_points(std::string_view text, size_t limit);

bool iequals_ascii(std::string_view a, std::string_view b);

}  // namespace tovalo::broker
