#include "base/provider_text.hpp"

#include "base/text.hpp"
#include "base/utf8.hpp"

namespace tovalo::base {

namespace {

bool is_dropped(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string provider_text(std::string_view raw, size_t limit) {
  std::string out;
  size_t kept = 0;
  bool pending_space = false;
  for (char32_t c; size_t n = next_code_point(raw, c); raw.remove_prefix(n)) {
    // Tested first: tab, line breaks and U+0085 are controls too, but they part words.
    if (is_white_space(c)) {
      pending_space = kept > 0;
      continue;
    }
    if (is_dropped(c)) continue;
    if (kept + pending_space >= limit) {
      out += "\u2026";
      return out;
    }
    if (pending_space) out.push_back(' '), ++kept;
    pending_space = false;
    append_utf8(out, c);
    ++kept;
  }
  return out;
}

}  // namespace tovalo::base
