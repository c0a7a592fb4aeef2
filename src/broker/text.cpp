/*
 * Validates, repairs, trims, counts and cuts UTF-8 text. utf8_sequence is the strict step that
 * is_valid_utf8 and utf8_lossy both walk with, so they agree on what is valid. The other helpers
 * do no checking: trimming decodes through decode_at, which needs valid input, while counting and
 * cutting only tell continuation bytes from the rest.
 */
#include "broker/text.hpp"

#include <cstdint>

namespace tovalo::broker {

namespace {

// Length of the valid sequence starting at bytes[i], or 0 when none starts there. `valid`
// gets the length of the longest prefix that could still start a valid sequence (the maximal
// subpart), so a broken sequence is replaced by one U+FFFD.
size_t utf8_sequence(std::string_view bytes, size_t i, size_t& maximal) {
  auto b = [&](size_t k) { return static_cast<uint8_t>(bytes[k]); };
  uint8_t lead = b(i);
  // Starts at 1, so a caller that skips this many bytes after a failure still moves forward.
  maximal = 1;
  if (lead < 0x80) return 1;
  size_t need;
  // Bounds for the second byte only. Some leads narrow them to shut out overlong forms, surrogates
  // and values above U+10FFFF; later bytes get the full range again.
  uint8_t lo = 0x80, hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 3;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 4;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (size_t k = 1; k < need; ++k) {
    if (i + k >= bytes.size()) return 0;
    uint8_t c = b(i + k);
    if (c < lo || c > hi) return 0;
    lo = 0x80;
    hi = 0xBF;
    // For E2 82 41 this ends at 2: the first two bytes become one U+FFFD and the 41 is read afresh
    // as "A".
    maximal = k + 1;
  }
  return need;
}

// Requires a whole valid sequence at i, as the following bytes are read without a bounds check. C2
// A0 gives (0x02 << 6) | 0x20 = 0xA0, the no-break space.
char32_t decode_at(std::string_view text, size_t i, size_t& length) {
  auto b = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  uint8_t lead = b(i);
  if (lead < 0x80) {
    length = 1;
    return lead;
  }
  if (lead < 0xE0) {
    length = 2;
    return (char32_t(lead & 0x1F) << 6) | (b(i + 1) & 0x3F);
  }
  if (lead < 0xF0) {
    length = 3;
    return (char32_t(lead & 0x0F) << 12) | (char32_t(b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F);
  }
  length = 4;
  return (char32_t(lead & 0x07) << 18) | (char32_t(b(i + 1) & 0x3F) << 12) |
         (char32_t(b(i + 2) & 0x3F) << 6) | (b(i + 3) & 0x3F);
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool is_continuation(char c) { return (static_cast<uint8_t>(c) & 0xC0) == 0x80; }

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    size_t maximal;
    size_t n = utf8_sequence(bytes, i, maximal);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    size_t maximal;
    size_t n = utf8_sequence(bytes, i, maximal);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      i += maximal;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string_view trim_unicode_space(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t n;
    if (!is_white_space(decode_at(text, begin, n))) break;
    begin += n;
  }
  size_t end = text.size();
  while (end > begin) {
    // Steps back over continuation bytes to the start of the last character, never before `begin`.
    size_t start = end - 1;
    while (start > begin && is_continuation(text[start])) --start;
    size_t n;
    if (!is_white_space(decode_at(text, start, n))) break;
    end = start;
  }
  // A view into the caller's bytes, valid only as long as they are.
  return text.substr(begin, end - begin);
}

size_t count_code_points(std::string_view text) {
  size_t n = 0;
  for (char c : text) n += !is_continuation(c);
  return n;
}

std::string cut_code_points(std::string_view text, size_t limit) {
  size_t seen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (is_continuation(text[i])) continue;
    // Cuts only when one more code point begins, so a text of exactly `limit` stays whole: with
    // limit 2, "abc" becomes "ab…" and "ab" is kept.
    if (seen == limit) return std::string(text.substr(0, i)) + "\u2026";
    ++seen;
  }
  return std::string(text);
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace tovalo::broker
