// The strict JSON readers' shared parts and the enum word tables.

#include "base/json.hpp"

#include <gtest/gtest.h>

#include "base/provider_json.hpp"
#include "base/words.hpp"

namespace tovalo::base {
namespace {

TEST(JsonHelpers, PositionUnderBothColumnRules) {
  const struct {
    const char* text;
    size_t offset;
    const char* bytes_before;
    const char* at_least_1;
  } kCases[] = {
      {"", 0, " at line 1 column 0", " at line 1 column 1"},
      {"{\"a\":", 5, " at line 1 column 5", " at line 1 column 5"},
      {"{\n", 2, " at line 2 column 0", " at line 2 column 1"},
      {"{\n  x", 5, " at line 2 column 3", " at line 2 column 3"},
      {"ab", 99, " at line 1 column 2", " at line 1 column 2"},  // past the end: the end
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(json_position(c.text, c.offset, ColumnRule::bytes_before), c.bytes_before);
    EXPECT_EQ(json_position(c.text, c.offset, ColumnRule::bytes_before_at_least_1), c.at_least_1);
  }
}

TEST(JsonHelpers, RefusesAByteOrderMark) {
  EXPECT_TRUE(refuse_byte_order_mark("{}"));
  EXPECT_TRUE(refuse_byte_order_mark(""));
  // The hex escape ends at the brace, which is not a hex digit, so the text is the three bytes of
  // the UTF-8 mark followed by {}.
  auto refused = refuse_byte_order_mark("\xEF\xBB\xBF{}");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "unexpected byte-order mark at line 1 column 1");
}

// Stops at the first string, as a reader that refuses a value would.
struct StopAtString : nlohmann::json_sax<Json> {
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  // Returning false from a callback makes sax_parse stop at once and return false itself. The
  // value callbacks above return true to let it go on.
  bool string(string_t&) override { return false; }
  bool binary(binary_t&) override { return true; }
  bool start_object(size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }
};

TEST(JsonHelpers, CountingIteratorTellsHowFarTheParserRead) {
  std::string_view text = "[1,\n true, \"x\", 2]";
  size_t furthest = 0;
  // The parser takes its iterators by value and copies them, so the progress is reported through a
  // pointer to furthest, which outlives the copies. The end iterator has nothing to report and
  // gets null.
  ByteCountingIterator first(text.data(), text.data(), &furthest);
  ByteCountingIterator last(text.data(), text.data() + text.size(), nullptr);
  StopAtString sax;
  EXPECT_FALSE(Json::sax_parse(first, last, &sax));
  // The parser stops right after the closing quote of "x". The first line takes 4 bytes with its
  // newline, and the quote is the tenth byte of the second line, so furthest is 14.
  EXPECT_EQ(json_position(text, furthest, ColumnRule::bytes_before), " at line 2 column 10");
}

TEST(JsonHelpers, DescribesValuesWithoutEchoingStrings) {
  const struct {
    Json value;
    const char* hidden;
    const char* echoed;
  } kCases[] = {
      {Json(nullptr), "null", "null"},
      {Json(true), "boolean `true`", "boolean `true`"},
      {Json(-3), "integer `-3`", "integer `-3`"},
      {Json(7u), "integer `7`", "integer `7`"},
      {Json(1.5), "floating point `1.5`", "floating point `1.5`"},
      {Json(2.0), "floating point `2`", "floating point `2.0`"},
      {Json("secret"), "string", "string \"secret\""},
      {Json::object(), "map", "map"},
      {Json::array(), "sequence", "sequence"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value.dump());
    EXPECT_EQ(describe_json_value(c.value), c.hidden);
    EXPECT_EQ(describe_json_value(c.value, {.echo_strings = true, .floats_as_written = true}),
              c.echoed);
  }
}

// without_exception_tag drops the bracketed tag and keeps the position. json_reader_description
// drops both, so a caller can add a position of its own.
TEST(JsonHelpers, ReaderMessagesLoseTheLibraryTagAndPosition) {
  EXPECT_EQ(without_exception_tag("[json.exception.parse_error.101] parse error at line 1"),
            "parse error at line 1");
  EXPECT_EQ(without_exception_tag("plain"), "plain");
  EXPECT_EQ(json_reader_description("[json.exception.parse_error.101] parse error at line 1, "
                                    "column 2: syntax error - unexpected end of input"),
            "syntax error - unexpected end of input");
  EXPECT_EQ(json_too_deep_at("[[[]]]", 3), 0u);
  // The answer is the position, counted from 1, of the bracket that goes past the limit: with a
  // limit of 3 it is the fourth. That leaves 0 free to mean the text is not too deep.
  EXPECT_EQ(json_too_deep_at("[[[[]]]]", 3), 4u);
  EXPECT_EQ(json_too_deep_at("[\"[[[[\"]", 3), 0u);  // brackets in strings don't count
}

enum class Color { red, light_blue };
// The size has to match the number of rows, and the order of the rows is the order of the words in
// the messages checked below.
inline constexpr WordTable<Color, 2> kColorWords{{{
    {Color::red, "red"},
    {Color::light_blue, "light_blue"},
}}};

// The linear reader gives what the library's own reader gives: the same value, order and
// repeated names included, and the same fault texts.
TEST(JsonLinearReader, AgreesWithTheLibrary) {
  // Sound values, repeated names, syntax faults, a number out of range, text after the value, a
  // comment and a byte that is not UTF-8.
  for (std::string_view text :
       {R"({"b":1,"a":[true,null,{"z":"s","y":1.5}],"b":{"c":-2},"d":{}})", "[]", "3", "\"x\"",
        R"({"a":1,"a":2,"a":{"x":[]}})", "", "{", "[1,", R"({"a" 1})", "1e999", "[1] 2",
        "/* c */ 1", "\"\xff\"", "{\"a\":tru}"}) {
    SCOPED_TRACE(text);
    auto linear = read_json_linear(text);
    try {
      Json library = Json::parse(text, nullptr, true, false);
      ASSERT_TRUE(linear) << linear.error().description;
      // Comparing the dumped text also catches names that come out in another order.
      EXPECT_EQ(linear->dump(), library.dump());
    } catch (const Json::parse_error& e) {
      ASSERT_FALSE(linear);
      EXPECT_EQ(linear.error().description, json_reader_description(e.what()));
      EXPECT_EQ(linear.error().offset, e.byte);
    } catch (const Json::exception& e) {
      // parse_error derives from this class, so its handler has to come first. What lands here is
      // 1e999, which the library reports as out of range and without a byte position, so the
      // linear reader must give no offset.
      ASSERT_FALSE(linear);
      EXPECT_EQ(linear.error().description, json_reader_description(e.what()));
      EXPECT_FALSE(linear.error().offset);
    }
  }
}

TEST(WordTable, BothDirectionsAndTheUnknownText) {
  // Checked while compiling, which also proves that the table can be used in constant expressions.
  static_assert(kColorWords.name_of(Color::light_blue) == "light_blue");
  static_assert(kColorWords.parse("red") == Color::red);
  // Words match exactly, with no folding of case.
  EXPECT_EQ(kColorWords.parse("Red"), std::nullopt);
  EXPECT_EQ(kColorWords.parse(""), std::nullopt);
  // The unknown text is the refused word followed by the same list that expected() gives.
  EXPECT_EQ(kColorWords.unknown("green"),
            "unknown variant `green`, expected one of `red`, `light_blue`");
  EXPECT_EQ(kColorWords.expected(), "expected one of `red`, `light_blue`");
}

// The reader signals failure by returning a discarded value and not by throwing, so each row below
// comes down to is_discarded. The depth limit lies between the first two rows: 64 nested arrays
// are read, 65 are not.
TEST(ProviderJson, BoundedInDepthAndSize) {
  EXPECT_EQ(parse_provider_json(R"( {"a":[1,{"b":null}]} )"),
            Json::parse(R"({"a":[1,{"b":null}]})"));
  const struct {
    const char* name;
    std::string text;
    bool read;
  } cases[] = {
      {"as deep as allowed", std::string(64, '[') + std::string(64, ']'), true},
      {"one deeper", std::string(65, '[') + std::string(65, ']'), false},
      {"15 MiB of brackets", std::string(15u << 20, '['), false},
      {"brackets inside a string count for nothing", "\"" + std::string(1000, '[') + "\"", true},
      {"over the size", "\"" + std::string(kProviderJsonBytes, 'x') + "\"", false},
      {"not JSON", "<html>", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(!parse_provider_json(c.text).is_discarded(), c.read);
  }
}

}  // namespace
}  // namespace tovalo::base
