/*
 * Trims, compares and cuts UTF-8 text by matching bytes, without decoding code points. Trimming
 * asks the two space helpers for the byte length of one space character at an end and removes it,
 * until they return 0. trim_white_space and cut_utf8 return views into the caller's text, which
 * must outlive them.
 */
#include "settings/text.hpp"

#include <array>

namespace tovalo {

namespace {

// The non-ASCII White_Space characters, UTF-8 encoded.
constexpr std::array<std::string_view, 17> kWideSpaces = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF",
};
// Kept outside the array, so both helpers test this and the next constant by name.
constexpr std::string_view kMediumMathSpace = "\xE2\x81\x9F";
constexpr std::string_view kIdeographicSpace = "\xE3\x80\x80";

bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Length of the White_Space character at the front of text, or 0.
size_t space_at_front(std::string_view text) {
  if (text.empty()) return 0;
  if (is_ascii_space(text.front())) return 1;
  for (auto space : kWideSpaces)
    if (text.starts_with(space)) return space.size();
  if (text.starts_with(kMediumMathSpace) || text.starts_with(kIdeographicSpace)) return 3;
  return 0;
}

// The whole sequence has to match, not just its last byte: "à" is C3 A0 and stays, while C2 A0 is
// removed.
size_t space_at_back(std::string_view text) {
  if (text.empty()) return 0;
  if (is_ascii_space(text.back())) return 1;
  for (auto space : kWideSpaces)
    if (text.ends_with(space)) return space.size();
  if (text.ends_with(kMediumMathSpace) || text.ends_with(kIdeographicSpace)) return 3;
  return 0;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  while (size_t n = space_at_front(text)) text.remove_prefix(n);
  while (size_t n = space_at_back(text)) text.remove_suffix(n);
  return text;
}

bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  // Folding never changes the length, so differing sizes settle it, and b[i] stays in range below.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

std::string_view cut_utf8(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // text[end] is in range because the text is longer than max_bytes. With 6E C3 A9 and a limit of
  // 2, A9 is a continuation byte, so end moves back to 1 and only 6E is kept.
  size_t end = max_bytes;
  // Back to the lead byte of the code point that would be split.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace tovalo
