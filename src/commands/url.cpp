/*
 * Turns the text of an absolute URL into one normalised string, or an error. parse_url walks the
 * cleaned text once from left to right: scheme, authority, path, query, fragment. The authority is
 * split into userinfo, host and port; parse_host then picks between the IPv6, IPv4 and plain name
 * forms. Each part is escaped or rewritten as it is read, and href is put together only after the
 * last check has passed. The helpers work on unsigned bytes, so that bytes above 0x7F don't turn
 * negative in comparisons.
 */
#include "commands/url.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace tovalo {

namespace {

using framework::fail;
using Byte = unsigned char;

bool is_alpha(Byte c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(Byte c) { return c >= '0' && c <= '9'; }
bool is_hex(Byte c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Expects a byte that passed is_hex. Setting bit 0x20 folds upper case to lower, so 'F' becomes
// 'f' and gives 15.
int hex_value(Byte c) {
  if (is_digit(c)) return c - '0';
  return (c | 0x20) - 'a' + 10;
}
char ascii_lower(Byte c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); }

// ---- percent-encode sets, over UTF-8 bytes (every byte of a non-ASCII character is > 0x7E) ----

bool in_c0_control_set(Byte c) { return c < 0x20 || c > 0x7E; }
bool in_fragment_set(Byte c) {
  return in_c0_control_set(c) || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
}
bool in_query_set(Byte c) {
  return in_c0_control_set(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
}
bool in_special_query_set(Byte c) { return in_query_set(c) || c == '\''; }
bool in_path_set(Byte c) { return in_query_set(c) || c == '?' || c == '`' || c == '{' || c == '}'; }
bool in_userinfo_set(Byte c) {
  return in_path_set(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
         (c >= '[' && c <= '^') || c == '|';
}

// '%' is in none of the sets, so escapes already in the text pass through unchanged: "%20" doesn't
// become "%2520".
void append_encoded(std::string& out, Byte c, bool (*in_set)(Byte)) {
  if (in_set(c)) {
    out += fmt::format("%{:02X}", c);
  } else {
    out += static_cast<char>(c);
  }
}

int default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return -1;
}

// file has no default port, so it is named apart from the schemes default_port knows.
bool is_special(std::string_view scheme) { return scheme == "file" || default_port(scheme) >= 0; }

// ---- hosts ----

using Ipv6 = std::array<uint16_t, 8>;

// Reads up to eight 16-bit pieces from the text between the brackets. piece is the next slot to
// fill, and compress remembers the slot just after a "::", to be expanded at the end.
framework::Result<Ipv6> parse_ipv6(std::string_view input) {
  Ipv6 address{};
  size_t piece = 0;
  std::optional<size_t> compress;
  size_t p = 0;
  auto at = [&](size_t i) -> int { return i < input.size() ? static_cast<Byte>(input[i]) : -1; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return fail("invalid IPv6 address");
    p += 2;
    compress = ++piece;
  }
  while (at(p) != -1) {
    if (piece == 8) return fail("invalid IPv6 address");
    if (at(p) == ':') {
      if (compress) return fail("invalid IPv6 address");
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    size_t length = 0;
    while (length < 4 && at(p) != -1 && is_hex(static_cast<Byte>(at(p)))) {
      value = value * 16 + hex_value(static_cast<Byte>(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return fail("invalid IPv6 address");
      // The digits just read as hexadecimal were the start of a dotted decimal tail, so step back
      // and read them again as decimal. The tail fills two pieces, which is why piece may be at
      // most 6 here.
      p -= length;
      if (piece > 6) return fail("invalid IPv6 address");
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return fail("invalid IPv6 address");
          }
        }
        if (at(p) == -1 || !is_digit(static_cast<Byte>(at(p)))) return fail("invalid IPv6 address");
        while (at(p) != -1 && is_digit(static_cast<Byte>(at(p)))) {
          int number = at(p) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return fail("invalid IPv6 address");
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return fail("invalid IPv6 address");
          ++p;
        }
        address[piece] = static_cast<uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return fail("invalid IPv6 address");
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A single colon at the end, as in "1:", promises a piece that isn't there.
      if (at(p) == -1) return fail("invalid IPv6 address");
    } else if (at(p) != -1) {
      return fail("invalid IPv6 address");
    }
    address[piece++] = static_cast<uint16_t>(value);
  }
  // Moves the pieces read after "::" to the end, leaving zeros in the gap. For "::1", compress is
  // 1 and piece is 2, so one swap takes the 1 from slot 1 to slot 7. Without a "::" all eight
  // pieces must be present.
  if (compress) {
    size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return fail("invalid IPv6 address");
  }
  return address;
}

std::string serialize_ipv6(const Ipv6& address) {
  // The first longest run of two or more zero pieces is compressed.
  int best = -1, best_length = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_length) {
      best = i;
      best_length = j - i;
    }
    i = j;
  }
  std::string out;
  bool ignore_zero = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore_zero && address[i] == 0) continue;
    ignore_zero = false;
    if (best == i) {
      // Any earlier piece has already written its own ':', so one more completes the "::". Only at
      // the start are both needed: 1,0,0,0,0,0,0,8 becomes "1:" + ":" + "8".
      out += i == 0 ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    out += fmt::format("{:x}", address[i]);
    if (i != 7) out += ':';
  }
  return out;
}

// One part of an IPv4 address: decimal, 0x hexadecimal or 0-prefixed octal; none for text
// that isn't a number. Values past 2^32 are capped: they fail the range checks either way.
std::optional<uint64_t> parse_ipv4_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int radix = 10;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    radix = 16;
  } else if (text.size() >= 2 && text[0] == '0') {
    text.remove_prefix(1);
    radix = 8;
  }
  // A bare "0x" has no digits left after its prefix and so reads as 0.
  uint64_t value = 0;
  for (char ch : text) {
    Byte c = static_cast<Byte>(ch);
    int digit;
    if (radix == 16 && is_hex(c)) {
      digit = hex_value(c);
    } else if (is_digit(c) && c - '0' < radix) {
      digit = c - '0';
    } else {
      return std::nullopt;
    }
    // The cap also keeps the sum from wrapping however many digits follow: 2^33 * 16 + 15 fits
    // easily in 64 bits.
    value = std::min<uint64_t>(value * radix + digit, uint64_t{1} << 33);
  }
  return value;
}

// Returns at least one part, so callers may use back() at once. A trailing dot yields an empty
// last part. The parts are views into text, which must outlive them.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// Decides whether a host must be read as IPv4, looking only at its last label and ignoring one
// trailing dot.
bool ends_in_number(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  auto last = parts.back();
  // Digits alone are enough, even if they aren't a valid number: "09" is bad octal, yet the host
  // must go to parse_ipv4 and fail there, not pass as a name.
  if (!last.empty() && std::all_of(last.begin(), last.end(), [](char c) { return is_digit(c); }))
    return true;
  return parse_ipv4_number(last).has_value();
}

framework::Result<std::string> parse_ipv4(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return fail("invalid IPv4 address");
  std::vector<uint64_t> numbers;
  for (auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return fail("invalid IPv4 address");
    numbers.push_back(*n);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return fail("invalid IPv4 address");
  // The last number fills all the bytes the earlier ones leave. With four parts the limit is 2^8,
  // with two it is 2^24 and with one 2^32.
  uint64_t limit = uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return fail("invalid IPv4 address");
  uint64_t ipv4 = numbers.back();
  // For "127.1" the sum is 1 + (127 << 24), which prints as 127.0.0.1.
  for (size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return fmt::format("{}.{}.{}.{}", (ipv4 >> 24) & 0xFF, (ipv4 >> 16) & 0xFF, (ipv4 >> 8) & 0xFF,
                     ipv4 & 0xFF);
}

bool is_forbidden_domain_byte(Byte c) {
  switch (c) {
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
    case '%':
    case ' ':
      return true;
    default:
      return c <= 0x1F || c == 0x7F;
  }
}

framework::Result<std::string> parse_host(std::string_view input) {
  if (input.starts_with('[')) {
    if (!input.ends_with(']')) return fail("invalid IPv6 address");
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return fail(address.error());
    return "[" + serialize_ipv6(*address) + "]";
  }
  std::string domain;
  for (size_t i = 0; i < input.size(); ++i) {
    Byte c = static_cast<Byte>(input[i]);
    // Decodes a single time. "%2541" becomes "%41", and the '%' left over is refused below.
    if (c == '%' && i + 2 < input.size() && is_hex(input[i + 1]) && is_hex(input[i + 2])) {
      domain += static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2]));
      i += 2;
    } else {
      domain += static_cast<char>(c);
    }
  }
  std::string ascii;
  for (char ch : domain) {
    if (static_cast<Byte>(ch) > 0x7F) return fail("international domain names are not supported");
    // Lower-casing comes before the label test, so "XN--" is caught as well.
    ascii += ascii_lower(static_cast<Byte>(ch));
  }
  for (auto label : split_dots(ascii))
    if (label.starts_with("xn--")) return fail("international domain names are not supported");
  if (ascii.empty()) return fail("empty host");
  // This has to follow the decoding: "a%2Fb" has become "a/b" by now, and its slash would end the
  // host early in href.
  for (char ch : ascii)
    if (is_forbidden_domain_byte(static_cast<Byte>(ch))) return fail("forbidden host character");
  if (ends_in_number(ascii)) return parse_ipv4(ascii);
  return ascii;
}

std::string lowered(std::string_view s) {
  std::string out;
  for (char c : s) out += ascii_lower(static_cast<Byte>(c));
  return out;
}

bool is_single_dot(std::string_view s) {
  auto l = lowered(s);
  return l == "." || l == "%2e";
}

bool is_double_dot(std::string_view s) {
  auto l = lowered(s);
  return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

}  // namespace

framework::Result<Url> parse_url(std::string_view raw) {
  // Leading and trailing C0 controls and spaces go; tabs and line breaks go everywhere.
  while (!raw.empty() && static_cast<Byte>(raw.front()) <= 0x20) raw.remove_prefix(1);
  while (!raw.empty() && static_cast<Byte>(raw.back()) <= 0x20) raw.remove_suffix(1);
  std::string input;
  for (char c : raw)
    if (c != '\t' && c != '\n' && c != '\r') input += c;
  const size_t n = input.size();
  auto at = [&](size_t i) -> int { return i < n ? static_cast<Byte>(input[i]) : -1; };

  if (n == 0 || !is_alpha(input[0])) return fail("not an absolute URL");
  Url url;
  size_t i = 0;
  while (i < n && (is_alpha(input[i]) || is_digit(input[i]) || input[i] == '+' || input[i] == '-' ||
                   input[i] == '.'))
    url.scheme += ascii_lower(input[i++]);
  if (at(i) != ':') return fail("not an absolute URL");
  ++i;
  // This is success with an empty href, so callers must test scheme before using href, as
  // open_link does.
  if (!is_special(url.scheme) || url.scheme == "file") return url;

  // Any run of slashes and backslashes stands for the "//" before the authority.
  while (at(i) == '/' || at(i) == '\\') ++i;
  size_t end = i;
  while (end < n && input[end] != '/' && input[end] != '\\' && input[end] != '?' &&
         input[end] != '#')
    ++end;

  // Userinfo: everything up to the last '@'; an earlier '@' is part of it.
  std::string username, password, buffer;
  bool at_sign_seen = false, password_token_seen = false;
  for (size_t k = i; k < end; ++k) {
    if (input[k] != '@') {
      buffer += input[k];
      continue;
    }
    // Puts back the earlier '@' in escaped form: for "a@b@c" the username becomes "a%40b" and the
    // host is c.
    if (at_sign_seen) buffer = "%40" + buffer;
    at_sign_seen = true;
    for (char ch : buffer) {
      // Only the first ':' separates name from password; a later one is escaped, so "u:p:q@h" has
      // the password "p%3Aq".
      if (ch == ':' && !password_token_seen) {
        password_token_seen = true;
        continue;
      }
      append_encoded(password_token_seen ? password : username, static_cast<Byte>(ch),
                     in_userinfo_set);
    }
    buffer.clear();
  }
  // buffer now holds what follows the last '@', that is host and port.
  if (at_sign_seen && buffer.empty()) return fail("missing host");

  // Host and port; a ':' inside brackets belongs to an IPv6 address.
  std::string_view authority = buffer;
  size_t colon = std::string_view::npos;
  bool inside_brackets = false;
  for (size_t k = 0; k < authority.size(); ++k) {
    char c = authority[k];
    if (c == ':' && !inside_brackets) {
      colon = k;
      break;
    }
    if (c == '[') inside_brackets = true;
    if (c == ']') inside_brackets = false;
  }
  std::string_view host_text = authority.substr(0, colon);
  if (host_text.empty()) return fail("missing host");
  auto host = parse_host(host_text);
  if (!host) return fail(host.error());
  std::optional<uint32_t> port;
  if (colon != std::string_view::npos) {
    auto digits = authority.substr(colon + 1);
    uint32_t value = 0;
    for (char c : digits) {
      if (!is_digit(c)) return fail("invalid port");
      // The cap lies above 65535, so a long run of digits can't wrap round into a valid port,
      // while leading zeros do no harm.
      value = std::min<uint32_t>(value * 10 + (c - '0'), 70000);
    }
    if (value > 65535) return fail("invalid port");
    if (!digits.empty() && static_cast<int>(value) != default_port(url.scheme)) port = value;
  }

  // Path: "." segments vanish and ".." removes the one before, as the standard decides.
  i = end;
  // Skips one separator only; a second one starts an empty segment, so "//a" keeps both slashes.
  if (at(i) == '/' || at(i) == '\\') ++i;
  std::vector<std::string> path;
  std::string segment;
  for (;; ++i) {
    int c = at(i);
    if (c == -1 || c == '/' || c == '\\' || c == '?' || c == '#') {
      bool slash = c == '/' || c == '\\';
      // For "/a/b/.." the ".." removes b, and as no slash follows, an empty segment is added,
      // giving "/a/". At the root there is nothing to remove. Escaped dots such as "%2E%2e" count
      // too, so they can't survive into href as a step up.
      if (is_double_dot(segment)) {
        if (!path.empty()) path.pop_back();
        if (!slash) path.emplace_back();
      } else if (is_single_dot(segment)) {
        if (!slash) path.emplace_back();
      } else {
        path.push_back(segment);
      }
      segment.clear();
      if (!slash) break;
      continue;
    }
    append_encoded(segment, static_cast<Byte>(c), in_path_set);
  }

  std::optional<std::string> query, fragment;
  if (at(i) == '?') {
    query.emplace();
    for (++i; i < n && input[i] != '#'; ++i)
      append_encoded(*query, static_cast<Byte>(input[i]), in_special_query_set);
  }
  if (at(i) == '#') {
    fragment.emplace();
    for (++i; i < n; ++i) append_encoded(*fragment, static_cast<Byte>(input[i]), in_fragment_set);
  }

  std::string& out = url.href;
  out = url.scheme + "://";
  if (!username.empty() || !password.empty()) {
    out += username;
    if (!password.empty()) out += ":" + password;
    out += "@";
  }
  out += *host;
  if (port) out += fmt::format(":{}", *port);
  for (const auto& s : path) out += "/" + s;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return url;
}

}  // namespace tovalo
