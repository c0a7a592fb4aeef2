/*
 * Pins the JSON form of the settings byte for byte and the rules for reading it back.
 * pretty_settings and serialize_settings write the same members with and without layout, while
 * parse_settings reads text and settings_from_value takes a Json value already in memory. The
 * reader fills gaps from the defaults, ignores unknown keys and refuses wrong types with a
 * message. It doesn't sanitise, so a scale of 1.7 comes out as 1.7 here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>

#include "settings/json.hpp"

namespace tovalo {
namespace {

// The exact text for a default record. Whole numbers keep their ".0", missing optional texts are
// null and empty lists stay on one line. The order of the keys counts too, since the comparison is
// on the whole string.
constexpr char kDefaultFile[] = R"({
  "display": {
    "monitor": null,
    "topOffset": 0.0,
    "scale": 1.0,
    "openOnHover": false,
    "compactIdle": true,
    "hideInFullscreen": true,
    "gnomeHelper": false,
    "reserveSpace": false,
    "allWorkspaces": false,
    "shortcut": "Super+Alt+Space"
  },
  "notifications": {
    "enabled": true,
    "durationSecs": 4.5,
    "blockedApps": [],
    "mode": "mirror"
  },
  "media": {
    "enabled": true,
    "ignoredPlayers": []
  },
  "calendar": {
    "enabled": true,
    "reminderMinutes": 5.0,
    "clientId": "",
    "clientSecret": ""
  },
  "chatgpt": {
    "model": null,
    "shortcut": "Ctrl+Alt+G"
  },
  "updates": {
    "autoCheck": true
  }
})";

TEST(SettingsJson, DefaultsInBothForms) {
  std::string pretty = pretty_settings(default_settings());
  EXPECT_EQ(pretty, kDefaultFile);
  // The sizes catch a changed default or a new field even when someone updates the expected text
  // without much thought.
  EXPECT_EQ(pretty.size(), 682u);
  EXPECT_EQ(std::count(pretty.begin(), pretty.end(), '\n'), 36) << "37 lines, no final LF";
  EXPECT_EQ(pretty.find('\r'), std::string::npos);

  std::string compact;
  // The compact form is written into a string of the caller's, which is empty here.
  serialize_settings(default_settings(), compact);
  EXPECT_EQ(compact.size(), 501u);
  EXPECT_TRUE(compact.starts_with(R"({"display":{"monitor":null,"topOffset":0.0,"scale":1.0,)"));
  EXPECT_TRUE(compact.ends_with(R"("updates":{"autoCheck":true}})"));
}

TEST(SettingsJson, ValuesAsWritten) {
  Settings s = default_settings();
  s.display.scale = 1.15;
  s.display.top_offset = 48;
  // Quote, backslash, tab and the control byte 0x01 must be escaped. DEL (0x7f), the slash and
  // text outside ASCII go through as they are.
  s.notifications.blocked_apps = {"a\"b\\c\td\x01\x7f", "\u65e5\u672c/\u00e9"};
  s.chat_gpt.model = "gpt-5";
  std::string compact;
  serialize_settings(s, compact);
  EXPECT_NE(compact.find(R"("topOffset":48.0,"scale":1.15,)"), std::string::npos);
  EXPECT_NE(
      compact.find("\"blockedApps\":[\"a\\\"b\\\\c\\td\\u0001\x7f\",\"\u65e5\u672c/\u00e9\"]"),
      std::string::npos)
      << compact;
  EXPECT_NE(compact.find(R"("model":"gpt-5")"), std::string::npos);

  // A list with entries is spread over lines, one level deeper than its key, unlike the "[]" of an
  // empty one.
  EXPECT_NE(pretty_settings(s).find("    \"blockedApps\": [\n      \"a"), std::string::npos);
  EXPECT_NE(pretty_settings(s).find("\u00e9\"\n    ],\n    \"mode\": \"mirror\"\n  },"),
            std::string::npos);
}

TEST(SettingsJson, RoundTrip) {
  Settings s = default_settings();
  // The spaces show that neither writing nor reading trims.
  s.display.monitor = " HDMI-1 ";
  s.display.scale = 0.8;
  s.media.ignored_players = {"spotify", "vlc"};
  s.calendar.client_secret = "s";
  auto back = parse_settings(pretty_settings(s));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, s);
  // The same record goes round a second time through a Json value, with no text in between.
  auto from_value = settings_from_value(settings_to_json(s));
  ASSERT_TRUE(from_value) << from_value.error();
  EXPECT_EQ(*from_value, s);
}

// Files the reader accepts, and what they read as (before sanitising).
TEST(ParseSettings, Accepted) {
  // Repeating an unknown key is fine, though a known one may appear once. A section, or the whole
  // record, may also be an array with its values in field order. The deepest row nests 126 arrays
  // in one object, 127 levels in all, and is still accepted.
  const struct {
    const char* name;
    std::string text;
    std::function<void(Settings&)> expect;  // turns the defaults into the wanted record
  } cases[] = {
      {"empty object", "{}", [](Settings&) {}},
      {"surrounding whitespace", " \t\r\n{}\r\n  ", [](Settings&) {}},
      {"only scale", R"({"display":{"scale":1.7}})", [](Settings& s) { s.display.scale = 1.7; }},
      {"integer as float", R"({"display":{"topOffset":12}})",
       [](Settings& s) { s.display.top_offset = 12; }},
      {"nulls for optional texts", R"({"display":{"monitor":null},"chatgpt":{"model":null}})",
       [](Settings&) {}},
      {"unknown keys at every level", R"({"future":{"x":[1,{"y":2}]},"display":{"glow":true}})",
       [](Settings&) {}},
      {"unknown key twice", R"({"x":1,"x":2})", [](Settings&) {}},
      {"keys in another case are unknown", R"({"Display":{"scale":2},"media":{"Enabled":false}})",
       [](Settings&) {}},
      {"a file from before the notification mode mirrors",
       R"({"notifications":{"enabled":true,"durationSecs":4.5,"blockedApps":[]}})",
       [](Settings& s) { EXPECT_EQ(s.notifications.mode, kMirrorNotifications); }},
      {"notifications only in the bar", R"({"notifications":{"mode":"barOnly"}})",
       [](Settings& s) { s.notifications.mode = kNotificationsOnlyInBar; }},
      {"tiny number is zero", R"({"display":{"topOffset":1e-400}})",
       [](Settings& s) { s.display.top_offset = 0; }},
      {"sections as arrays",
       R"([[null,1,1.2,true,false,false,true,true,true,"k"],[false,3,["a"]],[false,["p"]],)"
       R"([false,1,"i","s"],["m",""],[false]])",
       [](Settings& s) {
         // The values stand in the same order as in the array of the input, so a field moved in
         // the struct or in the reader breaks this case.
         s.display = {std::nullopt, 1, 1.2, true, false, false, true, true, true, "k"};
         // The input array stops after three values and so does this initialiser, which leaves the
         // mode at its default on both sides.
         s.notifications = {false, 3, {"a"}};
         s.media = {false, {"p"}};
         s.calendar = {false, 1, "i", "s"};
         s.chat_gpt = {"m", ""};
         s.updates = {false};
       }},
      {"short arrays", R"([["HDMI-1", 4]])",
       [](Settings& s) {
         // An array may end early: scale and the rest of the section keep their defaults, and so
         // do the five sections that aren't given.
         s.display.monitor = "HDMI-1";
         s.display.top_offset = 4;
       }},
      {"empty sections", R"({"display":{},"media":[]})", [](Settings&) {}},
      {"deep unknown member within the limit",
       "{\"x\":" + std::string(126, '[') + std::string(126, ']') + "}", [](Settings&) {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the defaults and changes what its text sets, so a field altered by
    // mistake fails the comparison as well.
    Settings want = default_settings();
    c.expect(want);
    auto got = parse_settings(c.text);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, want);
  }
}

// Files the reader refuses, with a part of the message that must be there.
TEST(ParseSettings, Refused) {
  // Messages are compared by a fragment. For broken syntax that is just the line, which leaves the
  // parser's wording free; for a wrong type it names what was found and what was expected. Numbers
  // differ by direction: 1e400 is refused as an overflow, while 1e-400 is accepted above as 0.
  const struct {
    const char* name;
    std::string text;
    const char* message;
  } cases[] = {
      {"empty", "", "line 1"},
      {"spaces", "   ", "line 1"},
      {"byte-order mark", "\xEF\xBB\xBF{}", "byte-order mark at line 1 column 1"},
      {"null record", "null", "invalid type: null, expected struct Settings"},
      {"string record", "\"x\"", "expected struct Settings"},
      {"number record", "3", "expected struct Settings"},
      {"null section", R"({"display":null})", "invalid type: null, expected struct Display"},
      {"number section", R"({"updates":1})", "expected struct Updates"},
      {"string for a number", R"({"notifications":{"durationSecs":"5"}})",
       "invalid type: string, expected f64"},
      {"null shortcut", R"({"display":{"shortcut":null}})", "expected a string"},
      {"null list", R"({"notifications":{"blockedApps":null}})", "expected a sequence of strings"},
      {"bool for the notification mode", R"({"notifications":{"mode":true}})",
       "invalid type: boolean `true`, expected a string"},
      {"number in list", R"({"media":{"ignoredPlayers":["a",1]}})",
       "invalid type: integer `1`, expected a string"},
      {"object for a bool", R"({"updates":{"autoCheck":{}}})",
       "invalid type: map, expected a boolean"},
      {"number for optional text", R"({"chatgpt":{"model":5}})", "expected a string or null"},
      {"known field twice", R"({"notifications":{"enabled":true,"enabled":false}})",
       "duplicate field `enabled`"},
      {"known section twice", R"({"display":{},"display":{}})", "duplicate field `display`"},
      {"seven sections", "[{},{},{},{},{},{},{}]", "expected struct Settings with at most 6"},
      {"eleven display fields", R"([[null,0,1,false,true,true,false,false,false,"s",1]])",
       "expected struct Display with at most 10"},
      {"overflow", R"({"display":{"topOffset":1e400}})", "number overflow"},
      {"trailing text", "{} x", "line 1"},
      {"trailing comma", R"({"display":{"scale":1,}})", "line 1"},
      {"comment", "{/* no */}", "line 1"},
      {"leading zero", R"({"display":{"scale":01}})", "line 1"},
      {"NaN", R"({"display":{"scale":NaN}})", "line 1"},
      {"too deep", "{\"x\":" + std::string(200, '[') + std::string(200, ']') + "}",
       "recursion limit"},
      {"lone surrogate", R"({"display":{"shortcut":"\ud800"}})", "line 1"},
      {"invalid UTF-8", "{\"display\":{\"shortcut\":\"\xff\"}}", "line 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = parse_settings(c.text);
    ASSERT_FALSE(got);
    EXPECT_NE(got.error().find(c.message), std::string::npos) << got.error();
    // The JSON library starts its own error texts with this prefix, which must not reach the user.
    EXPECT_EQ(got.error().find("json.exception"), std::string::npos) << got.error();
  }
}

TEST(ParseSettings, MessagesGiveTheLine) {
  // The text spans five lines with the wrong value on the third. The column is left open.
  auto got = parse_settings("{\n  \"display\": {\n    \"scale\": \"big\"\n  }\n}");
  ASSERT_FALSE(got);
  EXPECT_NE(got.error().find("at line 3 column"), std::string::npos) << got.error();
}

TEST(ParseSettings, SecretsStayOutOfMessages) {
  // The calendar section is a string here, the wrong type. Messages quote an offending number or
  // boolean, as in "integer `1`", but a string may be a secret, so its content must be left out.
  auto got = parse_settings(R"({"calendar":"my-client-secret"})");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().find("my-client-secret"), std::string::npos) << got.error();
}

TEST(SettingsFromValue, SameRulesOverAValue) {
  EXPECT_EQ(*settings_from_value(Json::object()), default_settings());
  Json lacks_updates = {{"display", {{"topOffset", 12.6}}}};
  // 12.6 comes back unrounded, where normalize_settings would make it 13, and the missing sections
  // don't matter.
  EXPECT_EQ(settings_from_value(lacks_updates)->display.top_offset, 12.6);
  // The same kinds of mistakes as in text: a record that is no object, one section too many and a
  // section of the wrong type.
  for (const Json& bad : {Json(nullptr), Json("x"), Json(3), Json::parse("[{},{},{},{},{},{},{}]"),
                          Json({{"media", 1}})}) {
    SCOPED_TRACE(bad.dump());
    EXPECT_FALSE(settings_from_value(bad));
  }
  // A deep unknown member is skipped without being walked.
  Json deep = Json::array();
  // Built from the inside out, moving the value at each turn so that the growing nest isn't
  // copied. Text nested 200 deep is refused, yet 10000 levels pass here, as the depth limit
  // belongs to parsing.
  for (int i = 0; i < 10000; ++i) deep = Json::array({std::move(deep)});
  Json value = {{"future", std::move(deep)}};
  EXPECT_TRUE(settings_from_value(value));
  auto message = settings_from_value(Json({{"display", {{"scale", "1"}}}}));
  ASSERT_FALSE(message);
  // The whole message, compared exactly: a value in memory has no line or column to report.
  EXPECT_EQ(message.error(), "invalid type: string, expected f64");
}

}  // namespace
}  // namespace tovalo
