/*
 * Strict UTF-8 decoding, encoding and cutting, with no state kept between calls. One decoder
 * judges the sequence at the front of the bytes; the single-step readers call it directly, and
 * validation, repair and decoding reach it through a loop that consumes the whole text. The
 * counting and cutting helpers skip the decoder and look only at which bytes are continuation
 * bytes.
 */
#include "base/utf8.hpp"

#include <cstdint>

namespace tovalo::base {

namespace {

// Length of the valid sequence at the front, or 0. `maximal` gets the length of the longest
// prefix that could still start a valid sequence (the maximal subpart), at least 1.
size_t sequence(std::string_view bytes, char32_t& code_point, size_t& maximal) {
  // Reads the first byte unchecked, so callers must pass at least one byte. On failure code_point
  // is left as it was.
  auto b = [&](size_t k) { return static_cast<uint8_t>(bytes[k]); };
  uint8_t lead = b(0);
  maximal = 1;
  if (lead < 0x80) {
    code_point = lead;
    return 1;
  }
  size_t need;
  char32_t cp;
  uint8_t lo = 0x80, hi = 0xBF;
  // C0 and C1 could only begin overlong forms, so they fail here like stray continuation bytes and
  // F5 upwards, with maximal still 1.
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 2, cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 3, cp = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;  // no overlong forms
    if (lead == 0xED) hi = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 4, cp = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  for (size_t k = 1; k < need; ++k) {
    if (k >= bytes.size()) return 0;
    uint8_t c = b(k);
    if (c < lo || c > hi) return 0;
    // The narrowed range binds the second byte only: in E0 A0 80 the last byte would fail against
    // A0.
    lo = 0x80, hi = 0xBF;
    cp = (cp << 6) | (c & 0x3F);
    // For E2 82 41 this reaches 2 before 41 fails, so the pair becomes one replacement and 41 is
    // read afresh.
    maximal = k + 1;
  }
  code_point = cp;
  return need;
}

bool is_continuation(char c) { return (static_cast<uint8_t>(c) & 0xC0) == 0x80; }

// Calls `valid(code point, bytes)` or `broken()` for each piece of the text in order.
template <class Valid, class Broken>
void walk(std::string_view bytes, Valid valid, Broken broken) {
  while (!bytes.empty()) {
    char32_t cp = 0;
    size_t maximal;
    if (size_t n = sequence(bytes, cp, maximal)) {
      valid(cp, bytes.substr(0, n));
      bytes.remove_prefix(n);
    } else {
      broken();
      bytes.remove_prefix(maximal);
    }
  }
}

}  // namespace

// Zero means either empty or ill-formed.
size_t utf8_sequence_at(std::string_view bytes, char32_t& code_point) {
  if (bytes.empty()) return 0;
  size_t maximal;
  return sequence(bytes, code_point, maximal);
}

// Zero means empty only, so a loop that removes the returned length passes over broken bytes and
// still ends.
size_t next_code_point(std::string_view bytes, char32_t& code_point) {
  if (bytes.empty()) return 0;
  size_t maximal;
  if (size_t n = sequence(bytes, code_point, maximal)) return n;
  code_point = kReplacementCharacter;
  return maximal;
}

bool is_valid_utf8(std::string_view bytes) {
  bool valid = true;
  walk(
      bytes, [](char32_t, std::string_view) {}, [&] { valid = false; });
  return valid;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  // Only a first guess: one broken byte grows to the three bytes of U+FFFD.
  out.reserve(bytes.size());
  walk(
      bytes, [&](char32_t, std::string_view piece) { out.append(piece); },
      [&] { append_utf8(out, kReplacementCharacter); });
  return out;
}

std::u32string decode_utf8(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  walk(
      bytes, [&](char32_t cp, std::string_view) { out.push_back(cp); },
      [&] { out.push_back(kReplacementCharacter); });
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    // U+20AC gives E2 82 AC.
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

size_t count_code_points(std::string_view text) {
  size_t n = 0;
  // Nothing is validated; a stray continuation byte adds nothing here, though decode_utf8 yields a
  // character for it.
  for (char c : text) n += !is_continuation(c);
  return n;
}

std::string cut_code_points(std::string_view text, size_t limit) {
  size_t seen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (is_continuation(text[i])) continue;
    // Reached only when a further code point starts, so text of exactly limit code points stays
    // whole. The ellipsis comes on top of the limit.
    if (seen == limit) return std::string(text.substr(0, i)) + "\u2026";
    ++seen;
  }
  return std::string(text);
}

std::string_view cut_utf8(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // text[end] exists because the text is longer than max_bytes. With 61 C3 A9 and a maximum of 2,
  // end steps from A9 back to C3, leaving 61.
  size_t end = max_bytes;
  // Back to the lead byte of the code point that would be split.
  while (end > 0 && is_continuation(text[end])) --end;
  return text.substr(0, end);
}

}  // namespace tovalo::base
