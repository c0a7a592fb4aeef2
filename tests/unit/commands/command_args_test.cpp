/*
 * Checks how decode_args turns the JSON arguments of a command into typed CommandArgs, or into an
 * error. A test passes a list of ArgSpec, giving the key and kind of each argument, together with
 * the JSON. It then reads the value back through the accessor for that kind, or compares the error
 * with what invalid_argument_error or missing_argument_error builds from the command name, the key
 * and a message. The exact wording of those messages is therefore fixed here, and a change to it
 * in the decoder needs the same change in these tables.
 */
#include <gtest/gtest.h>

#include "commands/args.hpp"
#include "framework/command.hpp"

namespace tovalo {
namespace {

using framework::invalid_argument_error;
using framework::missing_argument_error;

// Lets a test write its specs inline. The list is copied into a vector that decode_args can take,
// and the command name is fixed to "cmd", which the expected errors have to name too.
framework::Result<CommandArgs> decode(std::initializer_list<ArgSpec> specs, const Json& args) {
  std::vector<ArgSpec> list(specs);
  return decode_args("cmd", list, args);
}

TEST(DecodeArgs, RectInBothForms) {
  const ArgSpec rect[] = {{"rect", ArgKind::rect}, {"interactive", ArgKind::boolean}};
  // The extra member z is ignored, and whole numbers such as 10 are accepted beside fractions such
  // as 20.5.
  auto object = decode_args("set_hit_rect", rect,
                            Json::parse(R"({"rect":{"x":10,"y":20.5,"width":300,"height":40,"z":1},
                                            "interactive":true})"));
  ASSERT_TRUE(object) << object.error();
  EXPECT_EQ(object->rect("rect"), (Rect{10, 20.5, 300, 40}));
  EXPECT_TRUE(object->boolean("interactive"));
  // In the array form the numbers are taken by position, as x, y, width and height, and give the
  // same Rect as the object form.
  auto array = decode_args("set_hit_rect", rect,
                           Json::parse(R"({"rect":[10,20.5,300,40],"interactive":false})"));
  ASSERT_TRUE(array) << array.error();
  EXPECT_EQ(array->rect("rect"), (Rect{10, 20.5, 300, 40}));

  // A wrong count and a wrong element give different messages: [1,2,3,null] has its four elements,
  // so it gets past the length check and fails on the null. Numbers inside a string aren't parsed,
  // so "0,0,1,1" fails as a string.
  const struct {
    const char* rect;
    const char* message;
  } bad[] = {
      {"[10,20,300]", "invalid length 3, expected struct Rect with 4 elements"},
      {"[10,20,300,40,1]", "invalid length 5, expected struct Rect with 4 elements"},
      {R"({"x":1,"y":2,"width":3})", "missing field `height`"},
      {R"({"x":1,"y":2,"width":"3","height":4})", "invalid type: string, expected f64"},
      {"[1,2,3,null]", "invalid type: null, expected f64"},
      {"\"0,0,1,1\"", "invalid type: string, expected struct Rect"},
      {"null", "invalid type: null, expected struct Rect"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.rect);
    // The second argument is valid in every case, so an error can come from rect alone.
    Json args = {{"rect", Json::parse(c.rect)}, {"interactive", true}};
    auto got = decode_args("set_hit_rect", rect, args);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), invalid_argument_error("set_hit_rect", "rect", c.message));
  }
}

// The bridge's reader keeps the last of a repeated member and reports the object that had one.
TEST(DecodeArgs, RepeatedMembersAreRefused) {
  const ArgSpec rect[] = {{"rect", ArgKind::rect}, {"interactive", ArgKind::boolean}};
  Json args = Json::parse(R"({"rect":{"x":1,"y":2,"width":3,"height":4},"interactive":true})");
  // An entry is the path of an object that had a repeated member, written like a JSON pointer:
  // "/rect" is the object under the key rect. The parsed JSON no longer shows the repeat, so the
  // decoder learns of it from this list.
  const std::string repeated_rect[] = {"/rect"};
  EXPECT_EQ(decode_args("set_hit_rect", rect, args, repeated_rect).error(),
            invalid_argument_error("set_hit_rect", "rect", "repeated member in struct Rect"));
  // The empty path is the arguments object itself, and "/other" belongs to no declared argument.
  // Neither lies at rect, so the same arguments now decode.
  const std::string elsewhere[] = {"", "/other"};
  EXPECT_TRUE(decode_args("set_hit_rect", rect, args, elsewhere));

  const ArgSpec decision[] = {{"decision", ArgKind::permission_decision}};
  const std::string repeated_decision[] = {"/decision"};
  // An object with one known word set to null is otherwise a valid decision, so it is the listed
  // path that makes this one fail.
  EXPECT_EQ(decode_args("resolve_permission", decision, Json{{"decision", {{"deny", nullptr}}}},
                        repeated_decision)
                .error(),
            invalid_argument_error(
                "resolve_permission", "decision",
                "invalid type: map with a repeated member, expected enum PermissionDecision"));
}

TEST(DecodeArgs, WordsInBothForms) {
  // A word may come as a plain string or as an object whose single member is the word with null as
  // its value. Matching is exact, so "Allow" and "PlayPause" are unknown. With {"deny":1} the word
  // is known and the complaint is about its value, while an object with no member or two fails on
  // the count, even if both names are known words.
  const struct {
    ArgKind kind;
    const char* value;
    const char* want;  // the word, or nullptr for an error
    const char* message;
  } cases[] = {
      {ArgKind::permission_decision, R"("deny")", "deny", nullptr},
      {ArgKind::permission_decision, R"({"always_allow":null})", "always_allow", nullptr},
      {ArgKind::permission_decision, R"("Allow")", nullptr,
       "unknown variant `Allow`, expected one of `allow`, `deny`, `ask`, `always_allow`"},
      {ArgKind::permission_decision, R"({"deny":1})", nullptr,
       "invalid type: integer `1`, expected unit variant"},
      {ArgKind::permission_decision, R"({"deny":null,"allow":null})", nullptr,
       "invalid type: map with 2 members, expected enum PermissionDecision"},
      {ArgKind::permission_decision, "{}", nullptr,
       "invalid type: map with 0 members, expected enum PermissionDecision"},
      {ArgKind::permission_decision, "true", nullptr,
       "invalid type: boolean `true`, expected enum PermissionDecision"},
      {ArgKind::media_action, R"("play_pause")", "play_pause", nullptr},
      {ArgKind::media_action, R"({"next":null})", "next", nullptr},
      {ArgKind::media_action, R"("PlayPause")", nullptr,
       "unknown variant `PlayPause`, expected one of `play_pause`, `next`, `previous`"},
      {ArgKind::media_action, R"("")", nullptr,
       "unknown variant ``, expected one of `play_pause`, `next`, `previous`"},
      {ArgKind::media_action, R"({"stop":null})", nullptr,
       "unknown variant `stop`, expected one of `play_pause`, `next`, `previous`"},
      {ArgKind::media_action, "[\"next\"]", nullptr,
       "invalid type: sequence, expected enum MediaAction"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // The kind comes from the case, so one loop covers both sets of words under the same key "w".
    auto got = decode({{"w", c.kind}}, Json{{"w", Json::parse(c.value)}});
    if (c.want) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(got->word("w"), c.want);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), invalid_argument_error("cmd", "w", c.message));
    }
  }
}

TEST(DecodeArgs, NoCoercionBetweenTypes) {
  // The values are built from C++ literals, so "true" is a JSON string here and 1 an integer;
  // neither passes for a boolean. Null doesn't stand for an empty text or for false. An optional
  // boolean may be left out, but if a value of another type is given, it fails with the same
  // message as a required one.
  const struct {
    ArgKind kind;
    Json value;
    const char* message;
  } cases[] = {
      {ArgKind::text, 42, "invalid type: integer `42`, expected a string"},
      {ArgKind::text, nullptr, "invalid type: null, expected a string"},
      {ArgKind::boolean, "true", "invalid type: string, expected a boolean"},
      {ArgKind::boolean, 1, "invalid type: integer `1`, expected a boolean"},
      {ArgKind::boolean, nullptr, "invalid type: null, expected a boolean"},
      {ArgKind::optional_boolean, "false", "invalid type: string, expected a boolean"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.dump());
    auto got = decode({{"a", c.kind}}, Json{{"a", c.value}});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), invalid_argument_error("cmd", "a", c.message));
  }
}

TEST(DecodeArgs, MissingArgumentsAndOrder) {
  // An absent key has an error of its own, apart from a key whose value is wrong. Arguments that
  // aren't an object hold no keys, so they are reported in the same way.
  EXPECT_EQ(decode({{"url", ArgKind::text}}, Json::object()).error(),
            missing_argument_error("cmd", "url"));
  EXPECT_EQ(decode({{"url", ArgKind::text}}, Json::array()).error(),
            missing_argument_error("cmd", "url"))
      << "arguments that aren't an object";
  // The first argument that fails is the one reported, even when a later one is fine.
  auto got = decode({{"rect", ArgKind::rect}, {"interactive", ArgKind::boolean}},
                    Json{{"rect", {{"x", 1}}}, {"interactive", true}});
  // {"x":1} lacks y, width and height, and the message names y, the first of them.
  EXPECT_EQ(got.error(), invalid_argument_error("cmd", "rect", "missing field `y`"));
  // The braces make a JSON array, so rect now decodes by position and the error moves on to the
  // second argument, which is absent.
  got = decode({{"rect", ArgKind::rect}, {"interactive", ArgKind::boolean}},
               Json{{"rect", {1, 2, 3, 4}}});
  EXPECT_EQ(got.error(), missing_argument_error("cmd", "interactive"));
  // Members no argument names are ignored.
  auto extra = decode({{"url", ArgKind::text}}, Json{{"url", "https://a/"}, {"target", "_blank"}});
  ASSERT_TRUE(extra);
  EXPECT_EQ(extra->text("url"), "https://a/");
}

TEST(DecodeArgs, OptionalReconsent) {
  // A missing key, an explicit null and arguments that aren't an object come out alike, as no
  // value. That stays distinct from false, so a caller can tell an argument that wasn't given from
  // one that was declined.
  for (const Json& args : {Json::object(), Json{{"reconsent", nullptr}}, Json::array()}) {
    SCOPED_TRACE(args.dump());
    auto got = decode({{"reconsent", ArgKind::optional_boolean}}, args);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->optional_boolean("reconsent"), std::nullopt);
  }
  EXPECT_EQ(decode({{"reconsent", ArgKind::optional_boolean}}, Json{{"reconsent", true}})
                ->optional_boolean("reconsent"),
            true);
}

TEST(DecodeArgs, SettingsAndTurns) {
  // The object holds one member of one section and still decodes, so the rest of the settings may
  // be left out. The JSON key topOffset fills the field top_offset.
  auto settings = decode({{"settings", ArgKind::settings}},
                         Json{{"settings", {{"display", {{"topOffset", 12.6}}}}}});
  ASSERT_TRUE(settings) << settings.error();
  EXPECT_EQ(settings->settings("settings").display.top_offset, 12.6) << "not sanitised here";
  // Leaving members out is accepted, but null in place of the whole object isn't.
  auto bad = decode({{"settings", ArgKind::settings}}, Json{{"settings", nullptr}});
  EXPECT_EQ(bad.error(), invalid_argument_error("cmd", "settings",
                                                "invalid type: null, expected struct Settings"));

  // An absent screen and a null one both read as no value, and the turns keep the order of the
  // array.
  auto turns = decode({{"turns", ArgKind::turns}},
                      Json::parse(R"({"turns":[{"role":"user","text":"hi","screen":"screen-3"},
                                               {"role":"assistant","text":"yo","screen":null},
                                               {"role":"user","text":"?"}]})"));
  ASSERT_TRUE(turns) << turns.error();
  EXPECT_EQ(turns->turns("turns"), (std::vector<Turn>{{"user", "hi", "screen-3"},
                                                      {"assistant", "yo", std::nullopt},
                                                      {"user", "?", std::nullopt}}));
  // A fault inside one element is reported under the key turns, with no index to say which element
  // it was. The last case shows that a bare string isn't taken as the text of a turn.
  const struct {
    const char* turns;
    const char* message;
  } bad_turns[] = {
      {R"({"role":"user"})", "invalid type: map, expected a sequence"},
      {R"([{"role":"user"}])", "missing field `text`"},
      {R"([{"role":1,"text":"x"}])", "invalid type: integer `1`, expected a string"},
      {R"([{"role":"user","text":"x","screen":7}])",
       "invalid type: integer `7`, expected a string or null"},
      {R"(["hi"])", "invalid type: string, expected struct Turn"},
  };
  for (const auto& c : bad_turns) {
    SCOPED_TRACE(c.turns);
    auto got = decode({{"turns", ArgKind::turns}}, Json{{"turns", Json::parse(c.turns)}});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), invalid_argument_error("cmd", "turns", c.message));
  }
}

TEST(CommandArgs, ReadingAsAnotherKindIsAProgrammingError) {
  auto args = decode({{"pinned", ArgKind::boolean}}, Json{{"pinned", true}});
  ASSERT_TRUE(args);
  // Bad JSON comes back as an error result, but these two throw, because the calling code chose
  // both the specs and the accessor. The first asks for a declared key under another kind, the
  // second for a key that no spec declared.
  EXPECT_THROW(args->text("pinned"), std::logic_error);
  EXPECT_THROW(args->boolean("other"), std::logic_error);
}

}  // namespace
}  // namespace tovalo
