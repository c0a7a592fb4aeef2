/*
 * Decodes, repairs and writes UTF-8, and maps case without depending on the process locale. The
 * decoding functions rest on one strict reader of a single sequence; where it finds none,
 * decode_utf8 and valid_utf8 put in a replacement character and move on by one byte. Lower-casing
 * works on decoded characters because the sigma rule has to look at neighbours on both sides.
 */
#include "media/unicode.hpp"

#include <glib.h>

#include <memory>

namespace tovalo::media {

namespace {

// Length of the well-formed sequence at the start of `s`, or 0.
size_t sequence_length(std::string_view s, char32_t& out) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c0 = b(0);
  if (c0 < 0x80) {
    out = c0;
    return 1;
  }
  size_t n;
  char32_t cp;
  // These bounds apply to the second byte only. E0 and F0 raise the lower one to shut out overlong
  // forms, and F4 lowers the upper one so that nothing passes U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    n = 2, cp = c0 & 0x1F;
  } else if (c0 >= 0xE0 && c0 <= 0xEF) {
    n = 3, cp = c0 & 0x0F;
    if (c0 == 0xE0) lo = 0xA0;
    if (c0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (c0 >= 0xF0 && c0 <= 0xF4) {
    n = 4, cp = c0 & 0x07;
    if (c0 == 0xF0) lo = 0x90;
    if (c0 == 0xF4) hi = 0x8F;
  } else {
    // Continuation bytes, the overlong leads C0 and C1, and F5 and above can't start a sequence.
    return 0;
  }
  if (s.size() < n) return 0;
  for (size_t i = 1; i < n; ++i) {
    unsigned char c = b(i);
    if (c < (i == 1 ? lo : 0x80) || c > (i == 1 ? hi : 0xBF)) return 0;
    // Each continuation byte adds six bits: E2 82 AC starts as 2, becomes 0x82 and ends as 0x20AC.
    cp = (cp << 6) | (c & 0x3F);
  }
  out = cp;
  return n;
}

bool is_cased(char32_t c) {
  return g_unichar_isupper(c) || g_unichar_islower(c) || g_unichar_istitle(c);
}

bool is_case_ignorable(char32_t c) {
  switch (g_unichar_type(c)) {
    case G_UNICODE_NON_SPACING_MARK:
    case G_UNICODE_ENCLOSING_MARK:
    case G_UNICODE_FORMAT:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_MODIFIER_SYMBOL:
      return true;
    default:
      break;
  }
  // These punctuation marks can stand inside a word but fall outside the categories above, so they
  // are listed one by one.
  switch (c) {
    case U'\'':
    case U'.':
    case U':':
    case U'\u00B7':
    case U'\u0387':
    case U'\u05F4':
    case U'\u2018':
    case U'\u2019':
    case U'\u2024':
    case U'\u2027':
    case U'\uFE13':
    case U'\uFE52':
    case U'\uFE55':
    case U'\uFF07':
    case U'\uFF0E':
    case U'\uFF1A':
      return true;
    default:
      return false;
  }
}

// Capital sigma becomes the final form at the end of a word: after a cased letter and not
// before one, case-ignorable characters skipped on both sides.
bool is_final_sigma(const std::u32string& cps, size_t at) {
  // The nearest character before the sigma that isn't ignorable decides. A sigma with no cased
  // letter before it, such as one standing alone, keeps the ordinary form.
  bool after_cased = false;
  for (size_t i = at; i-- > 0;) {
    if (is_case_ignorable(cps[i])) continue;
    after_cased = is_cased(cps[i]);
    break;
  }
  if (!after_cased) return false;
  for (size_t i = at + 1; i < cps.size(); ++i) {
    if (is_case_ignorable(cps[i])) continue;
    return !is_cased(cps[i]);
  }
  // Only ignorable characters, or none, follow, so the word ends here.
  return true;
}

}  // namespace

std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  while (!text.empty()) {
    char32_t cp = 0;
    size_t n = sequence_length(text, cp);
    // Moving on by one byte lets a valid sequence right after a bad byte still be read. A cut-off
    // E2 82 gives two replacement characters.
    if (n == 0) {
      out.push_back(kReplacementCharacter);
      n = 1;
    } else {
      out.push_back(cp);
    }
    text.remove_prefix(n);
  }
  return out;
}

// The value must be a valid code point that isn't a surrogate, as nothing is checked here. U+00E9
// is written as C3 A9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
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

std::string valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    char32_t cp = 0;
    size_t n = sequence_length(text, cp);
    if (n == 0) {
      append_utf8(out, kReplacementCharacter);
      n = 1;
    } else {
      // Well-formed bytes are copied as they are, so valid text comes back unchanged.
      out.append(text.substr(0, n));
    }
    text.remove_prefix(n);
  }
  return out;
}

// GLib's string-wide mappings follow the process locale (Turkish, Lithuanian); these don't.
// Apart from capital I with dot above, the full lower-case mapping is the simple one, and the
// sigma rule is the only context rule outside those locales.
std::string full_lowercase(std::string_view text) {
  std::u32string cps = decode_utf8(text);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < cps.size(); ++i) {
    char32_t c = cps[i];
    if (c < 0x80) {
      out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
    } else if (c == U'\u0130') {
      // This one character becomes two: a plain i and a combining dot above.
      out += "i\u0307";
    } else if (c == U'\u03A3') {
      append_utf8(out, is_final_sigma(cps, i) ? U'\u03C2' : U'\u03C3');
    } else {
      append_utf8(out, g_unichar_tolower(c));
    }
  }
  return out;
}

std::string uppercase_first(std::string_view text) {
  if (text.empty()) return {};
  char32_t cp = 0;
  size_t n = sequence_length(text, cp);
  // Text that starts with a malformed byte is returned unchanged; later bytes aren't checked
  // either.
  if (n == 0) return std::string(text);
  std::string out;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp >= 'a' && cp <= 'z' ? cp - 32 : cp));
  } else {
    // A lone non-ASCII character maps the same in every locale.
    std::unique_ptr<gchar, decltype(&g_free)> upper(
        g_utf8_strup(text.data(), static_cast<gssize>(n)), g_free);
    // The upper-case form can be longer than one character, as "ß" gives "SS", so it is kept as a
    // string.
    out = upper ? upper.get() : std::string(text.substr(0, n));
  }
  out.append(text.substr(n));
  return out;
}

bool is_white_space(char32_t c) {
  switch (c) {
    case U'\t':
    case U'\n':
    case U'\v':
    case U'\f':
    case U'\r':
    case U' ':
    case U'\u0085':
    case U'\u00A0':
    case U'\u1680':
    case U'\u2028':
    case U'\u2029':
    case U'\u202F':
    case U'\u205F':
    case U'\u3000':
      return true;
    default:
      return c >= U'\u2000' && c <= U'\u200A';
  }
}

}  // namespace tovalo::media
