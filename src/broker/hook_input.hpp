#pragma once
// The parts of Claude Code's PermissionRequest hook message that the broker reads, and the
// permission suggestion as it is written back to Claude Code and to the nubo page.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/result.hpp"

namespace tovalo::broker {

using Json = framework::Json;

struct PermissionRule {
  std::string tool_name;                    // toolName
  std::optional<std::string> rule_content;  // ruleContent

  bool operator==(const PermissionRule&) const = default;
};

struct PermissionSuggestion {
  std::optional<std::string> type;
  std::vector<PermissionRule> rules;
  std::optional<std::string> behavior;
  std::optional<std::string> destination;
  std::optional<std::string> mode;
  std::vector<std::string> directories;

  bool operator==(const PermissionSuggestion&) const = default;
};

struct HookInput {
  std::string tool_name;
  Json tool_input;  // null when missing
  std::optional<std::string> cwd;
  std::vector<PermissionSuggestion> permission_suggestions;
};

// Reads the body strictly: exact member names, no repeated names in a record, records also
// as positional arrays, at most 127 open brackets. The error is one line: a description of the
// first fault, then " at line L column C".
framework::Result<HookInput> parse_hook_input(std::string_view body);

// {"type", "rules", ["behavior"], ["destination"], ["mode"], "directories"}; members beyond
// the six are never sent back.
Json suggestion_to_json(const PermissionSuggestion& suggestion);

// Writes the member "permission_suggestions" of a nubo:permission payload.
void write_permission_suggestions(Json& payload,
                                  const std::vector<PermissionSuggestion>& suggestions);

}  // namespace tovalo::broker
