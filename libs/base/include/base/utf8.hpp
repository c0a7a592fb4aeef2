#pragma once
// UTF-8 over plain bytes: checking, decoding that never fails, and counting or cutting by code
// point. An ill-formed sequence is one U+FFFD per maximal subpart, as browsers and most
// decoders do, so "\xE2\x82" is one replacement character, not two.

#include <cstddef>
#include <string>
#include <string_view>

namespace tovalo::base {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

bool is_valid_utf8(std::string_view bytes);

// The text with every ill-formed sequence replaced by U+FFFD; valid text comes back unchanged.
std::string utf8_lossy(std::string_view bytes);

// The code points of the text, ill-formed sequences as U+FFFD.
std::u32string decode_utf8(std::string_view bytes);

void append_utf8(std::string& out, char32_t code_point);

// Length of the well-formed sequence at the start of `bytes` with its code point, or 0 when
// none starts there.
size_t utf8_sequence_at(std::string_view bytes, char32_t& code_point);

// Length of the piece at the start of `bytes` as decoding sees it: a well-formed sequence with
// its code point, or the maximal subpart of an ill-formed one as U+FFFD. 0 only when empty.
size_t next_code_point(std::string_view bytes, char32_t& code_point);

// Number of code points: every byte that is not a continuation byte starts one.
size_t count_code_points(std::string_view text);

// The first `limit` code points of the text, then "…" when anything was cut.
std::string cut_code_points(std::string_view text, size_t limit);

// At most `max_bytes` of the text, cut before the code point that would be split.
std::string_view cut_utf8(std::string_view text, size_t max_bytes);

}  // namespace tovalo::base
