/*
 * Turns a hook message into the request shown to the user, and the user's answer into the HTTP
 * reply for the hook. make_pending_permission builds the request and to_json writes it for the
 * page; later read_permission_decision decodes the answer, and hook_reply combines it with the
 * same request, whose suggestions an "always allow" needs.
 */
#include "broker/decision.hpp"

#include <fmt/format.h>

#include "broker/summary.hpp"

namespace tovalo::broker {

namespace {

Json decision_reply(Json decision) {
  Json inner = Json::object();
  inner["hookEventName"] = "PermissionRequest";
  inner["decision"] = std::move(decision);
  Json outer = Json::object();
  outer["hookSpecificOutput"] = std::move(inner);
  return outer;
}

HttpResponse json_reply(const Json& body) {
  // The replace handler swaps invalid UTF-8 for the replacement character; with the default
  // handler dump would throw and no reply would be made.
  return {200, kApplicationJson, body.dump(-1, ' ', false, Json::error_handler_t::replace)};
}

}  // namespace

framework::Result<PermissionDecision> read_permission_decision(const Json& value) {
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    if (auto d = kPermissionDecisionWords.parse(text)) return *d;
    return framework::fail(kPermissionDecisionWords.unknown(text));
  }
  // The size is tested before begin() is used, since an empty object has no first member to look
  // at.
  if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) {
    if (auto d = kPermissionDecisionWords.parse(value.begin().key())) return *d;
    return framework::fail(kPermissionDecisionWords.unknown(value.begin().key()));
  }
  return framework::fail(kPermissionDecisionWords.expected() +
                         " as a string or a one-member object");
}

Json to_json(const PendingPermission& pending) {
  Json out = Json::object();
  out["id"] = pending.id;
  out["tool"] = pending.tool;
  out["command"] = pending.command;
  out["cwd"] = pending.cwd ? Json(*pending.cwd) : Json(nullptr);
  if (pending.permission_suggestions)
    write_permission_suggestions(out, *pending.permission_suggestions);
  if (pending.command_hidden > 0) out["command_hidden"] = pending.command_hidden;
  return out;
}

PendingPermission make_pending_permission(std::string id, HookInput input) {
  auto summary = summarize_tool_call(input.tool_name, input.tool_input);
  PendingPermission p;
  p.id = std::move(id);
  p.tool = std::move(summary.tool);
  p.command = std::move(summary.command);
  p.command_hidden = summary.command_hidden;
  p.cwd = std::move(input.cwd);
  // An empty list leaves the optional unset, and to_json then omits the member.
  if (!input.permission_suggestions.empty())
    p.permission_suggestions = std::move(input.permission_suggestions);
  return p;
}

// The result points into the request's own list, so it is valid only while that list lives
// unchanged. An absent behavior or type is an empty optional, which never equals the text. With an
// allow of another type first and an allow of type addRules second, the second is chosen.
const PermissionSuggestion* choose_suggestion(const PendingPermission& pending) {
  if (!pending.permission_suggestions) return nullptr;
  const auto& list = *pending.permission_suggestions;
  for (const auto& s : list)
    if (s.behavior == "allow" && s.type == "addRules") return &s;
  for (const auto& s : list)
    if (s.behavior == "allow") return &s;
  return nullptr;
}

HttpResponse empty_reply() { return {200, kTextPlain, ""}; }

HttpResponse hook_reply(PermissionDecision decision, const PendingPermission& pending) {
  Json inner = Json::object();
  switch (decision) {
    case PermissionDecision::ask:
      return empty_reply();
    case PermissionDecision::allow:
      inner["behavior"] = "allow";
      break;
    case PermissionDecision::deny:
      inner["behavior"] = "deny";
      inner["message"] = kDenyMessage;
      break;
    case PermissionDecision::always_allow:
      inner["behavior"] = "allow";
      // Without an allow suggestion the reply is the same as for a plain allow, so nothing is
      // remembered through it.
      if (const auto* s = choose_suggestion(pending))
        inner["updatedPermissions"] = Json::array({suggestion_to_json(*s)});
      break;
  }
  return json_reply(decision_reply(std::move(inner)));
}

}  // namespace tovalo::broker
