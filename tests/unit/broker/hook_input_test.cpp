// Reading Claude Code's hook message, and writing a permission suggestion back.

#include "broker/hook_input.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tovalo::broker {
namespace {

// The leading space and the final line ending are allowed around the object, and hook_event_name
// is passed over without a complaint.
TEST(HookInput, ReadsTheFourMembers) {
  auto input = parse_hook_input(R"( {"session_id":"s","tool_name":"Bash",
    "tool_input":{"command":"git status","n":[1,2.5,true,null]},"cwd":"/work",
    "permission_suggestions":[{"type":"addRules","rules":[{"toolName":"Bash","ruleContent":"git status"}],
      "behavior":"allow","destination":"localSettings","mode":"m","directories":["/a","/b"]}],
    "hook_event_name":"PermissionRequest"} )"
                                "\r\n");
  ASSERT_TRUE(input) << input.error();
  EXPECT_EQ(input->tool_name, "Bash");
  // Dumping the input shows that it is kept as it came: 1 stays an integer, 2.5 a fraction, and
  // null stays in the list.
  EXPECT_EQ(input->tool_input.dump(), R"({"command":"git status","n":[1,2.5,true,null]})");
  EXPECT_EQ(input->cwd, "/work");
  ASSERT_EQ(input->permission_suggestions.size(), 1u);
  const auto& s = input->permission_suggestions[0];
  EXPECT_EQ(s.type, "addRules");
  EXPECT_EQ(s.rules, (std::vector<PermissionRule>{{"Bash", "git status"}}));
  EXPECT_EQ(s.behavior, "allow");
  EXPECT_EQ(s.destination, "localSettings");
  EXPECT_EQ(s.mode, "m");
  EXPECT_EQ(s.directories, (std::vector<std::string>{"/a", "/b"}));
}

// Besides the usual object, a record may be an array with its members in a fixed order: tool name,
// input, cwd, suggestions. Suggestions and rules have such a form too, and the forms can be mixed.
// A missing tool_input and an explicit null give the same result.
TEST(HookInput, DefaultsAndForms) {
  const struct {
    const char* name;
    const char* body;
    const char* tool_input;  // compact
    std::optional<std::string> cwd;
    // Only the number of suggestions is compared here; what they contain is checked elsewhere.
    size_t suggestions;
  } kCases[] = {
      {"only the tool name", R"({"tool_name":"Bash"})", "null", std::nullopt, 0},
      {"null members", R"({"tool_name":"Bash","tool_input":null,"cwd":null})", "null", std::nullopt,
       0},
      {"an empty suggestion list", R"({"tool_name":"Bash","permission_suggestions":[]})", "null",
       std::nullopt, 0},
      {"other members are skipped", R"({"tool_name":"Read","other":{"a":[1,2]},"x":null})", "null",
       std::nullopt, 0},
      {"the input keeps its order; a repeated name keeps the first place",
       R"({"tool_name":"X","tool_input":{"z":1,"a":2,"z":{"b":[]}}})", R"({"z":{"b":[]},"a":2})",
       std::nullopt, 0},
      {"a scalar input", R"({"tool_name":"X","tool_input":"text"})", R"("text")", std::nullopt, 0},
      {"positional form", R"(["Bash",{"command":"ls"},null])", R"({"command":"ls"})", std::nullopt,
       0},
      {"positional form, all four",
       R"(["Bash",null,"/w",[["addRules",[["Bash",null]],"allow",null,null]]])", "null", "/w", 1},
      {"positional suggestion and rule inside an object",
       R"({"tool_name":"B","permission_suggestions":[[null,[["Read",null]],null,null,null,[]],{}]})",
       "null", std::nullopt, 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto input = parse_hook_input(c.body);
    ASSERT_TRUE(input) << input.error();
    // The dump shows the order of the members. For z, a, z the result is z, a: the repeated name
    // keeps its first place and takes the last value.
    EXPECT_EQ(input->tool_input.dump(), c.tool_input);
    EXPECT_EQ(input->cwd, c.cwd);
    EXPECT_EQ(input->permission_suggestions.size(), c.suggestions);
  }
}

// Columns count bytes from 1 and name the last byte read. A wrong scalar is reported at its end,
// as the 5 at column 27, and a wrong map or sequence at its opening bracket. A repeated member is
// reported at the end of its second name: 20 bytes, then 10 for the first cwd, then 5 for the name
// give 35.
TEST(HookInput, FaultsNameTheFirstOneAndWhere) {
  // As a whole body this fails at its second bracket for the wrong type, long before depth
  // matters. Behind "tool_input" the same text reaches the depth limit: 30 bytes come before it,
  // the object is level 1, and the 127th bracket opens level 128, at column 30 + 127 = 157.
  const std::string deep(128, '[');
  // For an array that is too short, the length in the message is the index of the first place that
  // may not be left out, not the number of elements. ["Bash"] has one element but reports 2,
  // because the input at index 1 may be missing and the cwd at index 2 may not. For one that is
  // too long it is the number of elements, as in 5 for 4.
  const struct {
    std::string body;
    std::string error;
  } kCases[] = {
      {"{}", "missing field `tool_name` at line 1 column 2"},
      {R"(["Bash"])",
       "invalid length 2, expected struct HookInput with 4 elements at line 1 column 8"},
      {"[]", "invalid length 0, expected struct HookInput with 4 elements at line 1 column 2"},
      {R"(["Bash",null,null,[],1])",
       "invalid length 5, expected struct HookInput with 4 elements at line 1 column 22"},
      {R"({"tool_name":"Bash","cwd":"a","cwd":"b"})", "duplicate field `cwd` at line 1 column 35"},
      {R"({"tool_name":"Bash","x":1,"x":2})", "duplicate field `x` at line 1 column 29"},
      {R"({"tool_name":"Bash","cwd":5})",
       "invalid type: integer `5`, expected a string at line 1 column 27"},
      {R"({"tool_name":null})", "invalid type: null, expected a string at line 1 column 17"},
      {R"({"tool_name":{}})", "invalid type: map, expected a string at line 1 column 14"},
      {R"({"tool_name":"B","permission_suggestions":null})",
       "invalid type: null, expected a sequence at line 1 column 46"},
      {R"({"tool_name":"B","permission_suggestions":[5]})",
       "invalid type: integer `5`, expected struct PermissionSuggestion at line 1 column 44"},
      {R"({"tool_name":"B","permission_suggestions":[{"rules":[{"ruleContent":"x"}]}]})",
       "missing field `toolName` at line 1 column 72"},
      {R"({"tool_name":"B","permission_suggestions":[{"rules":null}]})",
       "invalid type: null, expected a sequence at line 1 column 56"},
      {R"({"tool_name":"B","permission_suggestions":[{"directories":[1]}]})",
       "invalid type: integer `1`, expected a string at line 1 column 60"},
      {R"({"tool_name":"B","permission_suggestions":[["addRules"]]})",
       "invalid length 2, expected struct PermissionSuggestion with 6 elements at line 1 column "
       "55"},
      {R"({"tool_name":"B","permission_suggestions":[{"rules":[["Bash"]]}]})",
       "invalid length 1, expected struct PermissionRule with 2 elements at line 1 column 61"},
      {"\"x\"", "invalid type: string \"x\", expected struct HookInput at line 1 column 3"},
      {"true", "invalid type: boolean `true`, expected struct HookInput at line 1 column 4"},
      {"{\n  \"tool_name\": 5\n}",
       "invalid type: integer `5`, expected a string at line 2 column 16"},
      {"\xEF\xBB\xBF{\"tool_name\":\"Bash\"}", "unexpected byte-order mark at line 1 column 1"},
      // The first fault wins: here the second bracket, where the tool name should be.
      {deep, "invalid type: sequence, expected a string at line 1 column 2"},
      {R"({"tool_name":"B","tool_input":)" + deep, "recursion limit exceeded at line 1 column 157"},
      {R"({"tool_name":"B","x":)" + std::string(127, '[') + std::string(127, ']') + "}",
       "recursion limit exceeded at line 1 column 148"},
  };
  for (const auto& c : kCases) {
    // Cut to 80 characters, or the deeply nested bodies would flood the output of a failure.
    SCOPED_TRACE(c.body.substr(0, 80));
    auto input = parse_hook_input(c.body);
    ASSERT_FALSE(input);
    EXPECT_EQ(input.error(), c.error);
  }
}

TEST(HookInput, ReaderFaultsCarryAPosition) {
  const struct {
    std::string body;
    const char* ends;
  } kCases[] = {
      {"", " at line 1 column 0"},
      {"{\"tool_name\":\"a\"} x", " at line 1 column 19"},
      {"{\"tool_name\":\"a\",}", " at line 1 column 18"},
      {"{\"tool_name\":\"\xff\"}", " at line 1 column 15"},
      {"{\"tool_name\":\"a\"\n\n", " at line 3 column 0"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.body);
    auto input = parse_hook_input(c.body);
    ASSERT_FALSE(input);
    EXPECT_TRUE(input.error().ends_with(c.ends)) << input.error();
    // The JSON library starts its messages with an exception tag, which must not reach the user.
    EXPECT_EQ(input.error().find("[json.exception"), std::string::npos) << input.error();
  }
  // Up to 127 brackets are fine, in the record or in a skipped member.
  EXPECT_TRUE(parse_hook_input(R"({"tool_name":"B","x":)" + std::string(126, '[') +
                               std::string(126, ']') + "}"));
}

TEST(Suggestion, WrittenInTheFixedOrderWithoutExtras) {
  // Sends one suggestion through the whole reader and writes it back. EXPECT doesn't end the
  // lambda, so a failed parse returns "" instead of reading a missing value.
  auto read = [](const std::string& suggestion) {
    auto input =
        parse_hook_input(R"({"tool_name":"B","permission_suggestions":[)" + suggestion + "]}");
    EXPECT_TRUE(input) << input.error();
    return input ? suggestion_to_json(input->permission_suggestions.at(0)).dump() : "";
  };
  // type, rules and directories are written even when nothing was given, as null and empty lists;
  // the other members appear only when they have a value.
  EXPECT_EQ(read("{}"), R"({"type":null,"rules":[],"directories":[]})");
  EXPECT_EQ(
      read(
          R"({"type":"addRules","rules":[{"toolName":"Bash","ruleContent":null}],"behavior":"allow","extra":1})"),
      R"({"type":"addRules","rules":[{"toolName":"Bash"}],"behavior":"allow","directories":[]})");
  // The members arrive in reverse and leave in the fixed order, in the rule as well, and the
  // unknown x is dropped.
  EXPECT_EQ(
      read(
          R"({"directories":["d"],"mode":"m","destination":"session","behavior":"deny","rules":[{"ruleContent":"c","toolName":"T","x":0}],"type":"t"})"),
      R"({"type":"t","rules":[{"toolName":"T","ruleContent":"c"}],"behavior":"deny","destination":"session","mode":"m","directories":["d"]})");

  Json payload = Json::object();
  payload["id"] = "claude-1";
  // The list is added behind the members the payload already has. PermissionSuggestion{"a"} sets
  // the first member, the type, and leaves the rest at their defaults.
  write_permission_suggestions(payload, {PermissionSuggestion{}, PermissionSuggestion{"a"}});
  EXPECT_EQ(
      payload.dump(),
      R"({"id":"claude-1","permission_suggestions":[{"type":null,"rules":[],"directories":[]},{"type":"a","rules":[],"directories":[]}]})");
}

}  // namespace
}  // namespace tovalo::broker
