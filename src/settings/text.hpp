#pragma once
// How the settings compare names: trimming by the Unicode White_Space property and equality
// that folds ASCII letters only. Blocked apps, ignored players and recent apps all use these.

#include <string>
#include <string_view>

namespace tovalo {

// Removes the White_Space characters (U+0009-U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000) at both ends of UTF-8 text.
std::string_view trim_white_space(std::string_view text);

bool is_blank(std::string_view text);

// Same length in bytes and equal once A-Z are mapped to a-z; nothing else is folded.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

// At most `max_bytes` of UTF-8 text, cut before a whole code point.
std::string_view cut_utf8(std::string_view text, size_t max_bytes);

}  // namespace tovalo
