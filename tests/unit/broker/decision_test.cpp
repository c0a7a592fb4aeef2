// Decisions, the nubo:permission payload and the hook's replies, byte for byte.

#include "broker/decision.hpp"

#include <gtest/gtest.h>

namespace tovalo::broker {
namespace {

// One rule without content, and no destination, mode or directories. The JSON expected below
// therefore has just type, rules, behavior and an empty directories.
PermissionSuggestion suggestion(const char* type, const char* behavior, const char* rule) {
  PermissionSuggestion s;
  s.type = type;
  s.behavior = behavior;
  s.rules.push_back({rule, std::nullopt});
  return s;
}

// A decision may come as a plain string or as an object whose one member has the value null. The
// names are matched with their case, so "Allow" fails, and so does an object with two members or
// with a value other than null.
TEST(Decision, ReadsTheFourWireStrings) {
  const struct {
    const char* json;
    std::optional<PermissionDecision> want;
  } kCases[] = {
      {R"("allow")", PermissionDecision::allow},
      {R"("deny")", PermissionDecision::deny},
      {R"("ask")", PermissionDecision::ask},
      {R"("always_allow")", PermissionDecision::always_allow},
      {R"({"deny":null})", PermissionDecision::deny},
      {R"("Allow")", std::nullopt},
      {R"("approve")", std::nullopt},
      {R"({"deny":1})", std::nullopt},
      {R"({"deny":null,"ask":null})", std::nullopt},
      {R"({"x":null})", std::nullopt},
      {"null", std::nullopt},
      {"3", std::nullopt},
      {R"(["allow"])", std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.json);
    auto d = read_permission_decision(Json::parse(c.json));
    if (c.want) {
      ASSERT_TRUE(d) << d.error();
      EXPECT_EQ(*d, *c.want);
      Json json = Json::parse(c.json);
      // Only the string form survives a round trip: {"deny":null} is read as deny, but wire_string
      // gives deny without the object.
      if (json.is_string()) {
        EXPECT_EQ(wire_string(*d), json.get<std::string>());
      }
    } else {
      ASSERT_FALSE(d);
      // Each refusal lists the accepted names, whether the input was a wrong word, a number, null
      // or an array.
      EXPECT_NE(d.error().find("`allow`, `deny`, `ask`, `always_allow`"), std::string::npos);
    }
  }
  EXPECT_EQ(read_permission_decision("approve").error(),
            "unknown variant `approve`, expected one of `allow`, `deny`, `ask`, `always_allow`");
}

TEST(Decision, PayloadOfNuboPermission) {
  HookInput input;
  input.tool_name = "Bash";
  input.tool_input = Json{{"command", "git status"}};
  // A missing cwd is written as null, while missing suggestions leave their member out altogether.
  // The comparison is on text, so the order of the members counts as well.
  auto bare = make_pending_permission("claude-7", input);
  EXPECT_EQ(to_json(bare).dump(),
            R"({"id":"claude-7","tool":"Bash","command":"git status","cwd":null})");

  input.cwd = "/w";
  input.permission_suggestions = {suggestion("addRules", "allow", "Bash")};
  // The rule's missing content and the unset destination and mode leave no trace in the payload,
  // not even a null.
  EXPECT_EQ(to_json(make_pending_permission("claude-8", input)).dump(),
            R"({"id":"claude-8","tool":"Bash","command":"git status","cwd":"/w",)"
            R"("permission_suggestions":[{"type":"addRules","rules":[{"toolName":"Bash"}],)"
            R"("behavior":"allow","directories":[]}]})");

  // A cut command says how much it hides; a whole one says nothing.
  input = {};
  input.tool_name = "Bash";
  input.tool_input = Json{{"command", std::string(1600, 'a')}};
  // Of 1600 characters the first 1500 are kept, and 1600 - 1500 = 100 are reported as hidden; the
  // ellipsis is not part of that count. The cwd is null again because the input was reset above.
  EXPECT_EQ(to_json(make_pending_permission("claude-9", input)).dump(),
            R"({"id":"claude-9","tool":"Bash","command":")" + std::string(1500, 'a') + "\u2026" +
                R"(","cwd":null,"command_hidden":100})");
}

TEST(Decision, RepliesToTheHook) {
  PendingPermission pending;
  const std::string allow =
      R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"allow"}}})";
  // Whole responses are compared, so status and content type are covered along with the body.
  EXPECT_EQ(hook_reply(PermissionDecision::allow, pending),
            (HttpResponse{200, "application/json", allow}));
  EXPECT_EQ(
      hook_reply(PermissionDecision::deny, pending),
      (HttpResponse{
          200, "application/json",
          R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"deny","message":"The user denied this in Tovalo. Don't try to work around it; if you can't continue without it, stop and explain why."}}})"}));
  // "ask" is a success with an empty body, which gives the hook no decision.
  EXPECT_EQ(hook_reply(PermissionDecision::ask, pending), (HttpResponse{200, "text/plain", ""}));
  // With no suggestion to pass back there is nothing to make permanent, so the reply is the same
  // as for a plain allow.
  EXPECT_EQ(hook_reply(PermissionDecision::always_allow, pending).body, allow);

  // Both suggestions allow, but just the addRules one is sent back as updatedPermissions; the
  // reply doesn't mention setMode.
  pending.permission_suggestions = {
      {suggestion("setMode", "allow", "A"), suggestion("addRules", "allow", "B")}};
  EXPECT_EQ(
      hook_reply(PermissionDecision::always_allow, pending).body,
      R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"allow","updatedPermissions":[{"type":"addRules","rules":[{"toolName":"B"}],"behavior":"allow","directories":[]}]}}})");
}

TEST(Decision, ChoiceOfTheSuggestion) {
  // The order of preference is an addRules that allows, then the first suggestion of another type
  // that allows, then none. In the second case addRules denies, so B is taken, and C comes too
  // late. The rule names serve as labels that show which suggestion was picked.
  const struct {
    const char* name;
    std::vector<PermissionSuggestion> list;
    const char* chosen_rule;  // nullptr: none
  } kCases[] = {
      {"a later addRules allow wins over an earlier allow",
       {suggestion("setMode", "allow", "A"), suggestion("addRules", "allow", "B")},
       "B"},
      {"an addRules deny gives way to the first allow",
       {suggestion("addRules", "deny", "A"), suggestion("setMode", "allow", "B"),
        suggestion("other", "allow", "C")},
       "B"},
      {"no allow at all",
       {suggestion("addRules", "deny", "A"), suggestion("addRules", "ask", "B")},
       nullptr},
      {"case matters", {suggestion("AddRules", "Allow", "A")}, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    PendingPermission pending;
    pending.permission_suggestions = c.list;
    const auto* chosen = choose_suggestion(pending);
    if (!c.chosen_rule) {
      EXPECT_EQ(chosen, nullptr);
      // Without a suitable suggestion the reply must not mention updatedPermissions, not even as
      // an empty list.
      EXPECT_EQ(hook_reply(PermissionDecision::always_allow, pending).body.find("updated"),
                std::string::npos);
    } else {
      // ASSERT rather than EXPECT, because the next line follows the pointer.
      ASSERT_NE(chosen, nullptr);
      EXPECT_EQ(chosen->rules.at(0).tool_name, c.chosen_rule);
    }
  }
}

}  // namespace
}  // namespace tovalo::broker
