/*
 * Pins what normalize_settings does to a record: numbers are rounded and clamped, texts trimmed or
 * turned into nullopt, app lists stripped of repeats and the notification mode reduced to two
 * words. Most tests start from default_settings, change a few fields and compare the result, so a
 * default that moves can break them too. normalize_app_list is tried directly and then through the
 * two settings lists that use its rules, and clone_settings is checked for independence from its
 * source.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "settings/record.hpp"

namespace tovalo {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(NormalizeSettings, DefaultsStayDefaults) {
  // The defaults must already lie within every range and be in trimmed form; otherwise a record
  // nobody touched would change when normalized.
  EXPECT_EQ(normalize_settings(default_settings()), default_settings());
  Settings d = default_settings();
  EXPECT_EQ(d.display.shortcut, "Super+Alt+Space");
  EXPECT_EQ(d.chat_gpt.shortcut, "Ctrl+Alt+G");
  EXPECT_EQ(d.notifications.duration_secs, 4.5);
  EXPECT_EQ(d.calendar.reminder_minutes, 5.0);
  // Each line folds several flags into one check, so a failure tells that a default changed but
  // not which one.
  EXPECT_TRUE(d.display.compact_idle && d.display.hide_in_fullscreen && d.updates.auto_check);
  EXPECT_FALSE(d.display.open_on_hover || d.display.reserve_space || d.display.gnome_helper);
}

TEST(NormalizeSettings, Numbers) {
  struct Case {
    const char* name;
    // It returns a reference, so the same function plants the input in one record and reads the
    // result from another.
    std::function<double&(Settings&)> field;
    double in;
    double want;
  };
  auto top = [](Settings& s) -> double& { return s.display.top_offset; };
  auto scale = [](Settings& s) -> double& { return s.display.scale; };
  auto duration = [](Settings& s) -> double& { return s.notifications.duration_secs; };
  auto reminder = [](Settings& s) -> double& { return s.calendar.reminder_minutes; };
  // The ranges are 0 to 48, 0.8 to 1.4, 2 to 15 and 0 to 60. A value that isn't finite gives the
  // default instead of the nearest limit: a duration of -inf becomes 4.5, where clamping would
  // give 2. Scale is rounded to hundredths: 1.125 is exact in binary, so 112.5 is a true half and
  // goes up to 1.13, while 1.005 is stored slightly low and falls to 1.
  const Case cases[] = {
      {"topOffset half rounds up", top, 2.5, 3},
      {"topOffset 47.5 rounds to the limit", top, 47.5, 48},
      {"topOffset 12.4", top, 12.4, 12},
      {"topOffset below", top, -3, 0},
      {"topOffset above", top, 100, 48},
      {"topOffset NaN", top, kNaN, 0},
      {"topOffset -inf is not clamped", top, -kInf, 0},
      {"scale 1.125 halves away from zero", scale, 1.125, 1.13},
      {"scale 1.234", scale, 1.234, 1.23},
      {"scale 1.005 rounds down (100.4999…)", scale, 1.005, 1},
      {"scale below", scale, 0.5, 0.8},
      {"scale above", scale, 2, 1.4},
      {"scale 1.05 kept", scale, 1.05, 1.05},
      {"scale inf", scale, kInf, 1},
      {"scale -inf", scale, -kInf, 1},
      {"duration below", duration, 1, 2},
      {"duration not rounded", duration, 4.25, 4.25},
      {"duration above", duration, 20, 15},
      {"duration NaN", duration, kNaN, 4.5},
      {"duration -inf", duration, -kInf, 4.5},
      {"reminder half", reminder, 0.5, 1},
      {"reminder 59.5", reminder, 59.5, 60},
      {"reminder below", reminder, -1, 0},
      {"reminder above", reminder, 90, 60},
      {"reminder zero", reminder, 0, 0},
      {"reminder inf", reminder, kInf, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Settings s = default_settings();
    c.field(s) = c.in;
    Settings out = normalize_settings(s);
    EXPECT_EQ(c.field(out), c.want);
    // A second pass must change nothing, so normalizing at both load and save can't make a value
    // drift.
    EXPECT_EQ(normalize_settings(out), out) << "not idempotent";
  }
}

// Two rules are at work. Monitor and model become nullopt when blank and are otherwise left
// untouched, while shortcuts and calendar credentials are trimmed, with the no-break space and the
// ideographic space counted as blanks.
TEST(NormalizeSettings, Texts) {
  Settings s = default_settings();
  s.display.monitor = "   ";
  s.chat_gpt.model = "";
  s.display.shortcut = "   ";
  s.chat_gpt.shortcut = " Ctrl+Alt+N ";
  s.calendar.client_id = "\u00a0id\u3000";
  s.calendar.client_secret = "\tsecret\n";
  Settings out = normalize_settings(s);
  EXPECT_EQ(out.display.monitor, std::nullopt);
  EXPECT_EQ(out.chat_gpt.model, std::nullopt);
  EXPECT_EQ(out.display.shortcut, "") << "blank means no shortcut, never the default";
  EXPECT_EQ(out.chat_gpt.shortcut, "Ctrl+Alt+N");
  EXPECT_EQ(out.calendar.client_id, "id");
  EXPECT_EQ(out.calendar.client_secret, "secret");

  // The record still holds the earlier texts; these two fields now have something between their
  // spaces.
  s.display.monitor = " DISPLAY2 ";
  s.chat_gpt.model = " gpt ";
  out = normalize_settings(s);
  EXPECT_EQ(out.display.monitor, " DISPLAY2 ") << "kept exactly, spaces included";
  EXPECT_EQ(out.chat_gpt.model, " gpt ");
}

TEST(NormalizeAppList, TrimsDropsBlanksAndCaseRepeats) {
  // Names are trimmed before they are compared and the first spelling wins, so "slack" and "SLACK"
  // fall to "Slack".
  EXPECT_EQ(normalize_app_list({" Slack ", "slack", "", "  ", "SLACK", "Teams"}),
            (std::vector<std::string>{"Slack", "Teams"}));
  EXPECT_EQ(normalize_app_list({"\u00c9cole", "\u00e9cole"}),
            (std::vector<std::string>{"\u00c9cole", "\u00e9cole"}))
      << "only ASCII letters fold";
  EXPECT_EQ(normalize_app_list({"\u00a0Mail\u00a0", "\u3000Mail\u3000"}),
            (std::vector<std::string>{"Mail"}));
  Settings s = default_settings();
  s.notifications.blocked_apps = {" A ", "a"};
  s.media.ignored_players = {" spotify ", "Spotify", "vlc"};
  Settings out = normalize_settings(s);
  EXPECT_EQ(out.notifications.blocked_apps, (std::vector<std::string>{"A"}));
  EXPECT_EQ(out.media.ignored_players, (std::vector<std::string>{"spotify", "vlc"}));
}

// A word this version doesn't know, as a newer one might store, mirrors as every version does.
TEST(NormalizeSettings, NotificationModeIsOneOfTwo) {
  // The match is exact, without trimming or case folding: " barOnly" and "BarOnly" both end up as
  // "mirror".
  for (const char* mode : {"barOnly", "mirror", "", "BarOnly", " barOnly", "popups"}) {
    SCOPED_TRACE(mode);
    Settings s = default_settings();
    s.notifications.mode = mode;
    EXPECT_EQ(normalize_settings(s).notifications.mode,
              std::string(mode) == "barOnly" ? "barOnly" : "mirror");
  }
}

TEST(CloneSettings, IsDeep) {
  Settings original = default_settings();
  original.notifications.blocked_apps = {"Slack"};
  Settings copy = clone_settings(original);
  // The copy gets one more list entry and a monitor; if the list were shared, "Teams" would turn
  // up in the original.
  copy.notifications.blocked_apps.push_back("Teams");
  copy.display.monitor = "X";
  EXPECT_EQ(original.notifications.blocked_apps, (std::vector<std::string>{"Slack"}));
  EXPECT_EQ(original.display.monitor, std::nullopt);
}

}  // namespace
}  // namespace tovalo
