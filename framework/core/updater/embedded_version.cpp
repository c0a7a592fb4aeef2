#include "framework/updater/embedded_version.hpp"

#include <optional>

namespace framework::updater {

namespace {

bool version_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' ||
         c == '-' || c == '+';
}

}  // namespace

Result<std::string> embedded_version(std::string_view program) {
  // The mark's own text in this reader is followed by a NUL, not by a version: only a full mark
  // between newlines counts.
  constexpr std::string_view kMark = "\n@(#)program-version ";
  std::optional<std::string_view> found;
  for (size_t at = program.find(kMark); at != std::string_view::npos;
       at = program.find(kMark, at + 1)) {
    size_t start = at + kMark.size(), end = start;
    while (end < program.size() && end - start < 64 && version_char(program[end])) ++end;
    if (end == start || end >= program.size() || program[end] != '\n') continue;
    std::string_view version = program.substr(start, end - start);
    if (found && *found != version) return fail("The update says more than one version.");
    found = version;
  }
  if (!found) return fail("The update doesn't say which version it is.");
  return std::string(*found);
}

}  // namespace framework::updater
