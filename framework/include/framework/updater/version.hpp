#pragma once
// Release versions as semantic versions: "1.2.3", "v1.2.3", "1.2.3-beta.2+build.7". Build
// metadata is read and then ignored, as precedence ignores it.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/result.hpp"

namespace framework::updater {

struct Version {
  uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> prerelease;  // the dot-separated identifiers; empty for a release
};

// Strict: three numbers without leading zeros, then optional "-pre" and "+build" parts made of
// non-empty [0-9A-Za-z-] identifiers; one leading "v" is allowed.
Result<Version> parse_version(std::string_view text);

// Precedence: numbers first; a pre-release sorts below its release; identifiers compare
// numerically when both are numbers, numbers below words, and a shorter list below a longer one
// that it starts.
std::strong_ordering compare_versions(const Version& a, const Version& b);

}  // namespace framework::updater
