#pragma once
// A tool call as Claude Code names it in its hooks: the session, the sub-agent when the hook
// fires inside one, the tool and its input. When the user answers a request in the terminal, the
// hook's connection stays open; the tool's PostToolUse (or PostToolUseFailure) hook that follows
// carries the same members, and is how the broker learns that the card is no longer wanted.

#include <optional>
#include <string>
#include <string_view>

#include "framework/result.hpp"

namespace tovalo::broker {

using Json = framework::Json;

struct ToolCall {
  std::optional<std::string> session_id;
  std::string tool_name;
  Json tool_input;  // null when missing
  // Sub-agents of one session asking for the same command differ only here.
  std::optional<std::string> agent_id;
};

// Reads session_id, tool_name, tool_input and agent_id of a hook message; other members are passed
// over. The error is a description of the fault and its position.
framework::Result<ToolCall> parse_tool_call(std::string_view body);

// Equal as JSON values: object members in any order, numbers by value.
bool json_values_equal(const Json& a, const Json& b);

// The same call of the same session and agent; a call without a session matches nothing.
bool same_tool_call(const ToolCall& pending, const ToolCall& done);

}  // namespace tovalo::broker
