#include "broker/tool_call.hpp"

#include "base/json.hpp"

namespace tovalo::broker {

namespace {

constexpr size_t kMaxOpenBrackets = 127;

}  // namespace

framework::Result<ToolCall> parse_tool_call(std::string_view body) {
  if (size_t at = base::json_too_deep_at(body, kMaxOpenBrackets))
    return framework::fail("recursion limit exceeded" +
                           base::json_position(body, at, base::ColumnRule::bytes_before));
  Json value;
  try {
    value = Json::parse(body, nullptr, true, false);
  } catch (const Json::parse_error& e) {
    return framework::fail(base::json_reader_description(e.what()) +
                           base::json_position(body, e.byte, base::ColumnRule::bytes_before));
  } catch (const Json::exception& e) {
    return framework::fail(base::json_reader_description(e.what()));
  }
  if (!value.is_object()) return framework::fail("expected a JSON object");
  auto tool_name = value.find("tool_name");
  if (tool_name == value.end() || !tool_name->is_string())
    return framework::fail("missing field `tool_name`");
  ToolCall call;
  call.tool_name = tool_name->get<std::string>();
  if (auto session = value.find("session_id"); session != value.end() && session->is_string())
    call.session_id = session->get<std::string>();
  if (auto input = value.find("tool_input"); input != value.end())
    call.tool_input = std::move(*input);
  return call;
}

bool json_values_equal(const Json& a, const Json& b) {
  if (a.is_object() && b.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      auto other = b.find(it.key());
      if (other == b.end() || !json_values_equal(*it, *other)) return false;
    }
    return true;
  }
  if (a.is_array() && b.is_array()) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (!json_values_equal(a[i], b[i])) return false;
    return true;
  }
  // Scalars, and numbers across integer and float.
  return a == b;
}

bool same_tool_call(const ToolCall& pending, const ToolCall& done) {
  return pending.session_id && done.session_id && *pending.session_id == *done.session_id &&
         pending.tool_name == done.tool_name &&
         json_values_equal(pending.tool_input, done.tool_input);
}

}  // namespace tovalo::broker
