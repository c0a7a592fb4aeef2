// Release versions: what reads as a semantic version, and how two compare.

#include "framework/updater/version.hpp"

#include <gtest/gtest.h>

namespace framework::updater {
namespace {

// One lower-case "v" may come first; otherwise the text must be a full three-part version. Leading
// zeros are refused in the numbers and in numeric pre-release parts, so "1.2.3-01" fails while
// "1.2.3-0.3.7" passes. The last row is too large for 64 bits and must be refused, not wrapped.
TEST(UpdateVersion, ReadsStrictSemanticVersions) {
  const struct {
    const char* text;
    bool valid;
  } kCases[] = {
      {"1.2.3", true},
      {"v1.2.3", true},
      {"0.0.0", true},
      {"1.2.3-beta.1", true},
      {"1.2.3+build.7", true},
      {"1.2.3-rc-1+sha.5114f85", true},
      {"10.20.30", true},
      {"1.2.3-0.3.7", true},
      {"", false},
      {"v", false},
      {"1.2", false},
      {"1.2.3.4", false},
      {"01.2.3", false},
      {"1.02.3", false},
      {"1.2.3-", false},
      {"1.2.3-01", false},
      {"1.2.3-a..b", false},
      {"1.2.3+", false},
      {"1.2.3-a$", false},
      {"V1.2.3", false},
      {"vv1.2.3", false},
      {" 1.2.3", false},
      {"1.2.3 ", false},
      {"-1.2.3", false},
      {"1.2.x", false},
      {"99999999999999999999.0.0", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    auto v = parse_version(c.text);
    EXPECT_EQ(v.has_value(), c.valid);
    if (!c.valid) {
      // The message quotes the input unchanged, spaces included.
      EXPECT_EQ(v.error(), std::string("invalid version \"") + c.text + "\"");
    }
  }
  // The pre-release is split at its dots and kept as text, "11" too. What follows the plus sign
  // stays out of it.
  auto v = parse_version("v2.10.3-beta.11+exp.sha");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 2u);
  EXPECT_EQ(v->minor, 10u);
  EXPECT_EQ(v->patch, 3u);
  EXPECT_EQ(v->prerelease, (std::vector<std::string>{"beta", "11"}));
}

TEST(UpdateVersion, OrdersByPrecedence) {
  // Each is below the next, as the semantic versioning rules order them.
  const char* kAscending[] = {"0.9.9",      "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta",
                              "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
                              "1.0.0",      "1.0.1",        "1.1.0",         "1.10.0",
                              "2.0.0-0",    "2.0.0"};
  // Compares neighbours only, in both directions. "beta.2" before "beta.11" and "1.1.0" before
  // "1.10.0" would come out reversed if numbers were compared as text.
  for (size_t i = 0; i + 1 < std::size(kAscending); ++i) {
    SCOPED_TRACE(std::string(kAscending[i]) + " < " + kAscending[i + 1]);
    auto a = *parse_version(kAscending[i]), b = *parse_version(kAscending[i + 1]);
    EXPECT_EQ(compare_versions(a, b), std::strong_ordering::less);
    EXPECT_EQ(compare_versions(b, a), std::strong_ordering::greater);
  }
  // A leading "v" and build metadata have no say in the order.
  const std::pair<const char*, const char*> kEqual[] = {
      {"1.2.3", "v1.2.3"}, {"1.2.3+a", "1.2.3+b"}, {"1.2.3-rc.1+x", "v1.2.3-rc.1"}};
  for (auto [a, b] : kEqual) {
    SCOPED_TRACE(std::string(a) + " == " + b);
    EXPECT_EQ(compare_versions(*parse_version(a), *parse_version(b)), std::strong_ordering::equal);
  }
}

}  // namespace
}  // namespace framework::updater
