/*
 * Turns a tool call into the label and text of a permission card. summarize_tool_call picks the
 * text by tool name, falls back to the whole input as JSON when that text is blank, and cuts the
 * result to the limit. Fields are read leniently: one that is missing or of another type counts as
 * empty, so odd input still gives a card and not an error.
 */
#include "broker/summary.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/text.hpp"
#include "base/utf8.hpp"

namespace tovalo::broker {

namespace {

std::string compact_json(const Json& value) {
  // Indent -1 keeps the dump on one line. The replace handler writes U+FFFD for invalid UTF-8,
  // where the default one would throw.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string command_text(std::string_view name, const Json& input) {
  auto field = [&](std::string_view key) { return json_string_field(input, key); };
  if (name == "Bash" || name == "PowerShell") return field("command");
  if (name == "Read") return field("file_path");
  if (name == "Write") {
    size_t n = line_count(field("content"));
    return fmt::format("{}\n{} {}", field("file_path"), n, n == 1 ? "line" : "lines");
  }
  if (name == "Edit") {
    bool all = input.is_object() && input.contains("replace_all") &&
               input["replace_all"].is_boolean() && input["replace_all"].get<bool>();
    // Replacing "a\nb" by "" reads "−2 +0 lines".
    return fmt::format("{}\n\u2212{} +{} lines{}", field("file_path"),
                       line_count(field("old_string")), line_count(field("new_string")),
                       all ? ", all occurrences" : "");
  }
  if (name == "MultiEdit") {
    size_t n = 0;
    if (input.is_object() && input.contains("edits") && input["edits"].is_array())
      n = input["edits"].size();
    return fmt::format("{}\n{} {}", field("file_path"), n, n == 1 ? "edit" : "edits");
  }
  if (name == "NotebookEdit") return field("notebook_path");
  if (name == "WebFetch") return field("url");
  if (name == "WebSearch") return field("query");
  if (name == "Glob" || name == "Grep") {
    if (input.is_object() && input.contains("path") && input["path"].is_string())
      return fmt::format("{}\nin {}", field("pattern"), input["path"].get<std::string>());
    return field("pattern");
  }
  if (name == "Task" || name == "Agent") return field("description");
  return compact_json(input);
}

std::string tool_label(std::string_view name) {
  static constexpr std::string_view kMcp = "mcp__";
  if (!name.starts_with(kMcp)) return std::string(name);
  std::string_view rest = name.substr(kMcp.size());
  // The first "__" after the prefix splits the name: "mcp__git__a__b" becomes "git · a__b".
  // Without one the name is shown whole.
  size_t split = rest.find("__");
  if (split == std::string_view::npos) return std::string(name);
  return fmt::format("{} \u00b7 {}", rest.substr(0, split), rest.substr(split + 2));
}

}  // namespace

std::string json_string_field(const Json& value, std::string_view key) {
  if (!value.is_object()) return {};
  auto it = value.find(key);
  if (it == value.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

size_t line_count(std::string_view text) {
  if (text.empty()) return 0;
  size_t feeds = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  return feeds + (text.back() == '\n' ? 0 : 1);
}

ToolSummary summarize_tool_call(std::string_view tool_name, const Json& tool_input) {
  std::string command = command_text(tool_name, tool_input);
  // Serves tools whose text is a bare field, such as Bash without a command. The texts of Write,
  // Edit and MultiEdit hold a count and so are never blank.
  if (base::trim_white_space(command).empty()) command = compact_json(tool_input);
  // The card says how much the cut hides: what would run may be past it.
  size_t length = base::count_code_points(command);
  // Compared before subtracting, as size_t would wrap below zero; 1600 code points give 100
  // hidden.
  size_t hidden = length > kMaxCommandCodePoints ? length - kMaxCommandCodePoints : 0;
  return {tool_label(tool_name), base::cut_code_points(command, kMaxCommandCodePoints), hidden};
}

}  // namespace tovalo::broker
