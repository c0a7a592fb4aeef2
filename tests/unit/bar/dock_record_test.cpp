/*
 * Checks the JSON form of a dock record in both directions, with parse_dock_file reading it and
 * dock_file_text writing it. Reading accepts more than is written: keys in any order, a missing
 * monitor and a plain array, where writing gives one compact object or null.
 */
#include <gtest/gtest.h>

#include "bar/dock/record.hpp"

namespace tovalo {
namespace {

TEST(DockFile, ReadsTheAcceptedForms) {
  struct Case {
    const char* text;
    // nullopt is what the text null means, a valid record of no dock; refused text is an error of
    // the result instead.
    std::optional<Docked> want;
  };
  // A number outside 0 to 1 is clamped, not refused: −3 reads as 0.0 and 7.5 as 1.0. The array
  // form goes by position: monitor, edge, along.
  const Case cases[] = {
      {"null", std::nullopt},
      {" null \n", std::nullopt},
      {R"({"monitor":"DP-1","edge":"left","along":0.25})", Docked{"DP-1", Edge::left, 0.25}},
      {R"({"along":1,"extra":[1,{"x":2}],"edge":"right","monitor":null})",
       Docked{std::nullopt, Edge::right, 1.0}},
      {R"({"edge":"top","along":0.5})", Docked{std::nullopt, Edge::top, 0.5}},
      {R"(["HDMI-1","top",0.75])", Docked{"HDMI-1", Edge::top, 0.75}},
      {R"([null,"left",-3])", Docked{std::nullopt, Edge::left, 0.0}},
      {R"({"edge":"right","along":7.5})", Docked{std::nullopt, Edge::right, 1.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto read = parse_dock_file(c.text);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, c.want);
  }
}

TEST(DockFile, RefusesInvalidText) {
  const char* cases[] = {
      "",
      "nul",
      R"({"edge":"left","along":0.5,"edge":"top"})",  // repeated key
      R"({"edge":"left","along":0.5,"along":0.5})",   // repeated, even with the same value
      R"({"monitor":"A","along":0.5})",               // no edge
      R"({"monitor":"A","edge":"left"})",             // no along
      R"({"edge":"bottom","along":0.5})",             // no bottom dock
      R"({"edge":"Left","along":0.5})",               // exact words only
      R"({"edge":1,"along":0.5})",
      R"({"edge":"left","along":"0.5"})",
      R"({"monitor":7,"edge":"left","along":0.5})",
      R"(["A","left"])",
      R"(["A","left",0.5,1])",
      R"({"edge":"left","along":0.5} x)",  // trailing garbage
      R"({"edge":"left","along":1e999})",  // no JSON number is infinite
      "true",
      "0.5",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_dock_file(text));
  }
  // Both values are "left", so it is the repetition itself that is refused, and the message names
  // the key.
  EXPECT_EQ(parse_dock_file(R"({"edge":"left","edge":"left","along":0})").error(),
            "key \"edge\" given twice");
}

TEST(DockFile, WritesCompactTextThatReadsBack) {
  EXPECT_EQ(dock_file_text(std::nullopt), "null");
  EXPECT_EQ(dock_file_text(Docked{"DP-1", Edge::left, 1.0}),
            R"({"monitor":"DP-1","edge":"left","along":1.0})");
  EXPECT_EQ(dock_file_text(Docked{std::nullopt, Edge::top, 0.0}),
            R"({"monitor":null,"edge":"top","along":0.0})");
  // 500/1040 has no short decimal form, so the equality below holds only if enough digits are
  // written to give back the same double.
  const Docked odd{"Ünïcode \"quoted\"", Edge::right, 500.0 / 1040.0};
  EXPECT_EQ(*parse_dock_file(dock_file_text(odd)), odd);
  // A monitor name from the system that is not UTF-8 is written with replacement characters.
  const std::string text = dock_file_text(Docked{"DP\xff-1", Edge::left, 0.5});
  // The single byte FF becomes EF BF BD, which is U+FFFD in UTF-8. The name read back is then not
  // the one passed in, so only the parsing is checked.
  EXPECT_EQ(text, "{\"monitor\":\"DP\xEF\xBF\xBD-1\",\"edge\":\"left\",\"along\":0.5}");
  EXPECT_TRUE(parse_dock_file(text));
}

}  // namespace
}  // namespace tovalo
