#pragma once
// The user's answer to a permission request, the request as the nubo page shows it, and the
// reply that carries the answer back to Claude Code's hook.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "broker/hook_input.hpp"
#include "broker/permission_decision.hpp"
#include "broker/response.hpp"
#include "framework/result.hpp"

namespace tovalo::broker {

inline std::string_view wire_string(PermissionDecision decision) {
  return kPermissionDecisionWords.name_of(decision);
}

// The wire string, or an object whose one member is a wire string with the value null.
framework::Result<PermissionDecision> read_permission_decision(const Json& value);

// The payload of nubo:permission.
struct PendingPermission {
  std::string id;
  std::string tool;
  std::string command;
  std::optional<std::string> cwd;
  std::optional<std::vector<PermissionSuggestion>> permission_suggestions;  // never empty
  size_t command_hidden = 0;  // characters cut from the end of `command`
};

// {"id", "tool", "command", "cwd" (null when none), "permission_suggestions" (left out when
// none), "command_hidden" (only when the command was cut)}
Json to_json(const PendingPermission& pending);

// Builds the request from a hook message: the tool call summarised, an empty suggestion list
// taken as none.
PendingPermission make_pending_permission(std::string id, HookInput input);

inline constexpr char kDenyMessage[] =
    "The user denied this in Tovalo. Don't try to work around it; if you can't continue without "
    "it, stop and explain why.";

// For "Always allow": the first allow suggestion of type addRules, else the first allow one.
const PermissionSuggestion* choose_suggestion(const PendingPermission& pending);

// The hook's answer for a decision; ask is an empty 200.
HttpResponse hook_reply(PermissionDecision decision, const PendingPermission& pending);

// No decision: the user answers in the terminal, the wait timed out, or the answer was lost.
HttpResponse empty_reply();

}  // namespace tovalo::broker
