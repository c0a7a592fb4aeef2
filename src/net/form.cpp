/*
 * Converts text to and from form encoding one byte at a time. The pair encoder and authorize_url
 * build on the single-text encoder, so separators inside names or values are escaped and can't be
 * taken for the real "&" and "=".
 */
#include "net/form.hpp"

#include "base/utf8.hpp"

namespace tovalo::http {

namespace {

bool kept_as_is(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' ||
         c == '-' || c == '.' || c == '_';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string form_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // Unsigned, because a negative char shifted right would index before kHex. Byte 0xC3 gives
    // "%C3".
    auto c = static_cast<unsigned char>(ch);
    if (kept_as_is(c)) {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

std::string form_encode(const FormPairs& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    // An empty `out` means the first pair, since even a pair of empty strings has written "=".
    if (!out.empty()) out += '&';
    out += form_encode(name);
    out += '=';
    out += form_encode(value);
  }
  return out;
}

std::string authorize_url(std::string_view base, const FormPairs& pairs) {
  std::string out(base);
  out += '?';
  out += form_encode(pairs);
  return out;
}

std::optional<std::string> form_decode(std::string_view component) {
  std::string out;
  out.reserve(component.size());
  for (size_t i = 0; i < component.size(); ++i) {
    char c = component[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && component.size() - i > 2) {
      int hi = hex_value(component[i + 1]), lo = hex_value(component[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += c;
    }
  }
  // Checked on the finished text, because one character may span several escapes.
  if (!base::is_valid_utf8(out)) return std::nullopt;
  return out;
}

}  // namespace tovalo::http
