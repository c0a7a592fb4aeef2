#pragma once
// How names are compared: trimming by the Unicode White_Space property, equality that folds
// ASCII letters only, and the full case mappings of the case-blind app-name order. None of
// them follows the process locale.

#include <string>
#include <string_view>

namespace tovalo::base {

// U+0009-U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000.
bool is_white_space(char32_t c);

// Removes the White_Space characters at both ends of UTF-8 text; an ill-formed sequence
// stops the trim like any other character.
std::string_view trim_white_space(std::string_view text);

bool is_blank(std::string_view text);

char ascii_lower(char c);
std::string ascii_lowercase(std::string_view text);

// Same length in bytes and equal once A-Z are mapped to a-z; nothing else is folded.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

// The full lower-case mapping of the whole string, with the final-sigma rule.
std::string full_lowercase(std::string_view text);

// The first character replaced by its full upper-case mapping (which may be several
// characters), the rest unchanged.
std::string uppercase_first(std::string_view text);

}  // namespace tovalo::base
