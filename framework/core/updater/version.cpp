/*
 * Parses and orders versions by the rules of Semantic Versioning, with a leading "v" allowed.
 * parse_version takes the text apart from its end: build data, then the pre-release, then the
 * three numbers. compare_versions relies on what the parser lets through, above all on numeric
 * identifiers without leading zeros. Build data is checked and then dropped, so 1.2.0+a and
 * 1.2.0+b compare as equal.
 */
#include "framework/updater/version.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <tuple>

namespace framework::updater {

namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// "0" passes and "01" doesn't. A number too large for 64 bits fails as well, because from_chars
// reports it as out of range.
bool read_number(std::string_view s, uint64_t& out) {
  if (!is_digits(s) || (s.size() > 1 && s.front() == '0')) return false;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && ptr == s.data() + s.size();
}

// Empty parts are kept, so "1..2" gives three parts and the callers' checks refuse the empty one.
// A text without the separator comes back as one part, even when it is empty.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    size_t at = s.find(sep);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

}  // namespace

Result<Version> parse_version(std::string_view text) {
  auto invalid = [&] { return fail(fmt::format("invalid version \"{}\"", text)); };
  std::string_view rest = text;
  if (!rest.empty() && rest.front() == 'v') rest.remove_prefix(1);

  // Build data goes first because it may hold a dash: in 1.0.0+a-b, looking for the dash first
  // would take "b" for a pre-release.
  if (size_t plus = rest.find('+'); plus != std::string_view::npos) {
    for (auto id : split(rest.substr(plus + 1), '.'))
      if (!is_identifier(id)) return invalid();
    rest = rest.substr(0, plus);
  }
  Version v;
  // Only the first dash separates; later ones belong to the identifiers, so 1.2.3-rc-1.4 gives
  // "rc-1" and "4".
  if (size_t dash = rest.find('-'); dash != std::string_view::npos) {
    for (auto id : split(rest.substr(dash + 1), '.')) {
      uint64_t ignored = 0;
      if (!is_identifier(id) || (is_digits(id) && !read_number(id, ignored))) return invalid();
      v.prerelease.emplace_back(id);
    }
    rest = rest.substr(0, dash);
  }
  auto core = split(rest, '.');
  if (core.size() != 3 || !read_number(core[0], v.major) || !read_number(core[1], v.minor) ||
      !read_number(core[2], v.patch))
    return invalid();
  return v;
}

std::strong_ordering compare_versions(const Version& a, const Version& b) {
  if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0)
    return c;
  // false orders below true, so 1.0.0 against 1.0.0-rc comes out greater, and two releases with
  // the same numbers come out equal.
  if (a.prerelease.empty() || b.prerelease.empty())
    return a.prerelease.empty() <=> b.prerelease.empty();  // a release is above its pre-releases
  size_t n = std::min(a.prerelease.size(), b.prerelease.size());
  for (size_t i = 0; i < n; ++i) {
    const auto &x = a.prerelease[i], &y = b.prerelease[i];
    bool xn = is_digits(x), yn = is_digits(y);
    if (xn && yn) {
      // No leading zeros, so the longer number is the larger.
      if (auto c = x.size() <=> y.size(); c != 0) return c;
      if (auto c = x <=> y; c != 0) return c;
    } else if (xn != yn) {
      // A number ranks below a word: 1.0.0-1 comes before 1.0.0-alpha.
      return xn ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = x <=> y; c != 0) {
      return c;
    }
  }
  // Everything shared is equal here, so the longer list is the higher: 1.0.0-rc comes before
  // 1.0.0-rc.1.
  return a.prerelease.size() <=> b.prerelease.size();
}

}  // namespace framework::updater
