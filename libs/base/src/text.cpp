#include "base/text.hpp"

#include <glib.h>

#include <memory>

#include "base/utf8.hpp"

namespace tovalo::base {

namespace {

// Length of the White_Space character at the front of text, or 0.
size_t space_at_front(std::string_view text) {
  char32_t cp = 0;
  size_t n = utf8_sequence_at(text, cp);
  return n && is_white_space(cp) ? n : 0;
}

size_t space_at_back(std::string_view text) {
  // A sequence is at most four bytes; the last one starts at the last non-continuation byte.
  for (size_t n = 1; n <= 4 && n <= text.size(); ++n) {
    char c = text[text.size() - n];
    if ((static_cast<unsigned char>(c) & 0xC0) == 0x80) continue;
    char32_t cp = 0;
    std::string_view tail = text.substr(text.size() - n);
    return utf8_sequence_at(tail, cp) == n && is_white_space(cp) ? n : 0;
  }
  return 0;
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
  return true;
}

}  // namespace

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
  while (size_t n = space_at_front(text)) text.remove_prefix(n);
  while (size_t n = space_at_back(text)) text.remove_suffix(n);
  return text;
}

bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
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
      out.push_back(ascii_lower(static_cast<char>(c)));
    } else if (c == U'\u0130') {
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
  size_t n = utf8_sequence_at(text, cp);
  if (n == 0) return std::string(text);
  std::string out;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp >= 'a' && cp <= 'z' ? cp - 32 : cp));
  } else {
    // A lone non-ASCII character maps the same in every locale.
    std::unique_ptr<gchar, decltype(&g_free)> upper(
        g_utf8_strup(text.data(), static_cast<gssize>(n)), g_free);
    out = upper ? upper.get() : std::string(text.substr(0, n));
  }
  out.append(text.substr(n));
  return out;
}

}  // namespace tovalo::base
