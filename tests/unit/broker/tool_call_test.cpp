// Matching a tool's completion hook to the permission request it follows.

#include "broker/tool_call.hpp"

#include <gtest/gtest.h>

#include "broker/broker.hpp"

namespace tovalo::broker {
namespace {

TEST(ToolCall, ReadsTheThreeMembersAndRefusesWhatIsNotAHookMessage) {
  auto call = parse_tool_call(
      R"({"session_id":"s","tool_name":"Edit","tool_input":{"a":[1,2]},"tool_response":{},)"
      R"("agent_id":"a1"})");
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ(call->agent_id, "a1");
  EXPECT_EQ(call->session_id, "s");
  EXPECT_EQ(call->tool_name, "Edit");
  EXPECT_EQ(call->tool_input, Json::parse(R"({"a":[1,2]})"));
  // A session_id of the wrong type reads as absent and the message still parses, while a tool_name
  // that isn't a string makes the whole message fail, as the list below shows.
  auto bare = parse_tool_call(R"({"tool_name":"Read","session_id":5})");
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->session_id);
  EXPECT_FALSE(bare->agent_id);
  EXPECT_TRUE(bare->tool_input.is_null());

  // Well-formed JSON nested 201 levels deep: one object around 200 arrays.
  const std::string deep = "{\"a\":" + std::string(200, '[') + std::string(200, ']') + "}";
  for (const std::string& body : {std::string(), std::string("{"), std::string("[]"),
                                  std::string(R"({"tool_name":1})"), deep}) {
    SCOPED_TRACE(body);
    EXPECT_FALSE(parse_tool_call(body));
  }
}

TEST(ToolCall, SameCallComparesInputsAsJsonValues) {
  // Member order doesn't matter at any depth and 1 equals 1.0. Array order does matter, a number
  // never equals its text, and a member set to null differs from one that is absent.
  const struct {
    const char* a;
    const char* b;
    bool equal;
  } kCases[] = {
      {R"({"x":1,"y":{"p":"q","r":[1,{"s":2}]}})", R"({"y":{"r":[1,{"s":2}],"p":"q"},"x":1})",
       true},
      {R"({"n":1})", R"({"n":1.0})", true},
      {R"({"n":1})", R"({"n":"1"})", false},
      {R"([1,2])", R"([2,1])", false},
      {R"({"a":1})", R"({"a":1,"b":null})", false},
      {"null", "{}", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(json_values_equal(Json::parse(c.a), Json::parse(c.b)), c.equal);
  }
  // The fourth field, agent_id, is left out here and so stays empty. The three refusals that
  // follow change the session, the tool and the agent in turn, with the same input throughout, so
  // one differing field is enough to make it another call.
  ToolCall pending{"s", "Bash", Json::parse(R"({"command":"ls"})")};
  EXPECT_TRUE(same_tool_call(pending, pending));
  EXPECT_FALSE(same_tool_call(pending, {"t", "Bash", pending.tool_input}));
  EXPECT_FALSE(same_tool_call(pending, {"s", "Read", pending.tool_input}));
  EXPECT_FALSE(same_tool_call(pending, {"s", "Bash", pending.tool_input, "agent-1"}));
  // Without a session there is no telling whose call it was.
  EXPECT_FALSE(same_tool_call({std::nullopt, "Bash", pending.tool_input},
                              {std::nullopt, "Bash", pending.tool_input}));
}

}  // namespace
}  // namespace tovalo::broker
