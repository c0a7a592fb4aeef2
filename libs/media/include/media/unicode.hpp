#pragma once
// The few Unicode operations the watchers need: UTF-8 decoding that never fails, the full case
// mappings independent of the process locale, and the White_Space property.

#include <string>
#include <string_view>

namespace tovalo::media {

constexpr char32_t kReplacementCharacter = U'\uFFFD';

// The code points of the text; each byte that isn't part of a well-formed sequence becomes
// U+FFFD.
std::u32string decode_utf8(std::string_view text);
void append_utf8(std::string& out, char32_t c);
// The text with every ill-formed byte replaced by U+FFFD; valid text comes back unchanged.
std::string valid_utf8(std::string_view text);

// The full lower-case mapping of the whole string, with the final-sigma rule.
std::string full_lowercase(std::string_view text);
// The first character replaced by its full upper-case mapping (which may be several
// characters), the rest unchanged.
std::string uppercase_first(std::string_view text);

bool is_white_space(char32_t c);

}  // namespace tovalo::media
