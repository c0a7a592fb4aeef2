/*
 * Reads hook messages into ToolCall records and decides whether two records describe the same
 * call. parse_tool_call checks the nesting of the raw text before the JSON reader runs, and
 * insists only on an object with a string tool_name. same_tool_call compares the short members
 * first and leaves the inputs, which may be large, to json_values_equal at the end.
 */
#include "broker/tool_call.hpp"

#include <string_view>
#include <unordered_map>

#include "base/json.hpp"

namespace tovalo::broker {

namespace {

// Also bounds how deep json_values_equal recurses into an input parsed here.
constexpr size_t kMaxOpenBrackets = 127;

}  // namespace

framework::Result<ToolCall> parse_tool_call(std::string_view body) {
  if (size_t at = base::json_too_deep_at(body, kMaxOpenBrackets))
    return framework::fail("recursion limit exceeded" +
                           base::json_position(body, at, base::ColumnRule::bytes_before));
  auto read = base::read_json_linear(body);
  if (!read) {
    const auto& fault = read.error();
    if (!fault.offset) return framework::fail(fault.description);
    return framework::fail(fault.description + base::json_position(body, *fault.offset,
                                                                   base::ColumnRule::bytes_before));
  }
  Json value = std::move(*read);
  if (!value.is_object()) return framework::fail("expected a JSON object");
  auto tool_name = value.find("tool_name");
  if (tool_name == value.end() || !tool_name->is_string())
    return framework::fail("missing field `tool_name`");
  ToolCall call;
  call.tool_name = tool_name->get<std::string>();
  // A session_id that is not a string counts as absent, and the call then matches no other.
  if (auto session = value.find("session_id"); session != value.end() && session->is_string())
    call.session_id = session->get<std::string>();
  if (auto input = value.find("tool_input"); input != value.end())
    call.tool_input = std::move(*input);
  if (auto agent = value.find("agent_id"); agent != value.end() && agent->is_string())
    call.agent_id = agent->get<std::string>();
  return call;
}

bool json_values_equal(const Json& a, const Json& b) {
  if (a.is_object() && b.is_object()) {
    if (a.size() != b.size()) return false;
    // Members in the same order need no look-up; otherwise a hash index, as find() would
    // search the whole object for every name.
    const auto& am =
        static_cast<const Json::object_t::Container&>(a.get_ref<const Json::object_t&>());
    const auto& bm =
        static_cast<const Json::object_t::Container&>(b.get_ref<const Json::object_t&>());
    // Counts the leading members whose names agree. The sizes are equal, so the bound on `am`
    // holds for `bm` too.
    size_t same = 0;
    while (same < am.size() && am[same].first == bm[same].first) {
      if (!json_values_equal(am[same].second, bm[same].second)) return false;
      ++same;
    }
    if (same == am.size()) return true;
    std::unordered_map<std::string_view, const Json*> index;
    // Only the rest is indexed: for a, b, c against a, c, b that is the last two. Names are unique
    // within an object and the sizes equal, so finding each remaining name of `a` with an equal
    // value proves the objects equal.
    for (size_t i = same; i < bm.size(); ++i) index.emplace(bm[i].first, &bm[i].second);
    for (size_t i = same; i < am.size(); ++i) {
      auto other = index.find(am[i].first);
      if (other == index.end() || !json_values_equal(am[i].second, *other->second)) return false;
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

// The session test comes first because the dereferences need it. agent_id is compared as an
// optional: two absent ones agree, an absent and a present one differ.
bool same_tool_call(const ToolCall& pending, const ToolCall& done) {
  return pending.session_id && done.session_id && *pending.session_id == *done.session_id &&
         pending.agent_id == done.agent_id && pending.tool_name == done.tool_name &&
         json_values_equal(pending.tool_input, done.tool_input);
}

}  // namespace tovalo::broker
