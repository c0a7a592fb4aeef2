#pragma once
// What a permission card shows of a tool call: a label for the tool and a one-block text of
// what it wants to do.

#include <string>
#include <string_view>

#include "framework/result.hpp"

namespace tovalo::broker {

using Json = framework::Json;

struct ToolSummary {
  std::string tool;
  std::string command;
  // Characters (code points) cut from the end of the command text; 0 when it is whole.
  size_t command_hidden = 0;

  bool operator==(const ToolSummary&) const = default;
};

inline constexpr size_t kMaxCommandCodePoints = 1500;

ToolSummary summarize_tool_call(std::string_view tool_name, const Json& tool_input);

// The string member `key` of an object, or "" for anything else.
std::string json_string_field(const Json& value, std::string_view key);

// 0 for ""; else the line feeds, plus one when the text does not end with one.
size_t line_count(std::string_view text);

}  // namespace tovalo::broker
