/*
 * Covers the list of recently seen apps, newest first, from the bare functions to the RecentApps
 * object. remember_app edits a list in place and reports whether the name was new; RecentApps uses
 * that kind of answer to decide whether its file needs writing. read_recent_apps takes the file
 * back and answers with an empty list for whatever it can't use. The file tests work in a
 * temporary folder of their own.
 */
#include "settings/recent_apps.hpp"

#include <gtest/gtest.h>

#include "temp_dir.hpp"

namespace tovalo {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;
using List = std::vector<std::string>;

TEST(RememberApp, MovesToTheFrontInTheCaseJustReceived) {
  const struct {
    const char* name;
    List before;
    std::string app;
    List after;
    // What remember_app returns: true when no stored entry matched, so false both for a known app
    // and for a blank name.
    bool is_new;
  } cases[] = {
      {"first app", {}, "Discord", {"Discord"}, true},
      {"known app in another case", {"Discord", "Slack"}, " slack ", {"slack", "Discord"}, false},
      {"every case variant goes", {"Mail", "MAIL"}, "mail", {"mail"}, false},
      {"blank changes nothing", {"A"}, " \u00a0 ", {"A"}, false},
      {"stored entries compare untrimmed", {" Mail "}, "Mail", {"Mail", " Mail "}, true},
      {"only ASCII folds", {"\u00c4pp"}, "\u00e4pp", {"\u00e4pp", "\u00c4pp"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    List list = c.before;
    EXPECT_EQ(remember_app(list, c.app), c.is_new);
    EXPECT_EQ(list, c.after);
  }
}

TEST(ReadRecentApps, ExactlyOneArrayOfStrings) {
  // One file is rewritten for each case, so a list left from the case before would show up at
  // once.
  TempDir dir;
  auto file = dir / "seen-apps.json";
  // It is all or nothing: the 1 in ["a",1] loses the "a" as well. Names that are read are neither
  // trimmed nor merged.
  const struct {
    const char* name;
    std::string bytes;
    List want;
  } cases[] = {
      {"array", R"(["B","a"])", {"B", "a"}},
      {"kept as written", R"([" x ","X","",""])", {" x ", "X", "", ""}},
      {"whitespace around", " \t[\"a\"]\r\n  \n", {"a"}},
      {"other text after", "[\"a\"] x", {}},
      {"not an array", R"({"a":1})", {}},
      {"an element not a string", R"(["a",1])", {}},
      {"byte-order mark", "\xEF\xBB\xBF[\"a\"]", {}},
      {"invalid JSON", "[\"a\"", {}},
      {"empty", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(file, c.bytes);
    EXPECT_EQ(read_recent_apps(file), c.want);
  }
  EXPECT_EQ(read_recent_apps(dir / "missing.json"), List{});
  EXPECT_EQ(read_recent_apps(dir.path()), List{});

  // A file from before the bounds, or written by hand, is read within them.
  std::string many = "[\"" + std::string(100000, 'n') + "\"";
  for (int i = 0; i < 199; ++i) many += ",\"app" + std::to_string(i) + "\"";
  write_file(file, many + "]");
  auto bounded = read_recent_apps(file);
  ASSERT_EQ(bounded.size(), kMaxRecentApps);
  EXPECT_EQ(bounded[0], std::string(kMaxAppNameBytes, 'n'));
  EXPECT_EQ(bounded[1], "app0");
  List long_name{"x"};
  EXPECT_TRUE(remember_app(long_name, std::string(300, 'y')));
  EXPECT_EQ(long_name[0].size(), kMaxAppNameBytes);

  List sixty;
  for (int i = 0; i < 60; ++i) sixty.push_back("app" + std::to_string(i));
  RecentApps recent(file, sixty);
  EXPECT_EQ(recent.names().size(), 60u) << "no limit until the first update";
}

TEST(RecentApps, SavesOnlyWhenAnAppIsNewAndKeepsForty) {
  TempDir dir;
  auto file = dir / "sub" / "seen-apps.json";
  RecentApps recent(file, {});
  recent.remember({"Discord"});
  EXPECT_EQ(read_file(file), R"(["Discord"])") << "folder created, compact form";

  // A marker in place of the real content makes a save visible: if the second call wrote, the text
  // would be gone.
  write_file(file, "untouched");
  recent.remember({"discord"});
  EXPECT_EQ(recent.names(), List{"discord"});
  EXPECT_EQ(read_file(file), "untouched") << "a case change alone isn't saved";

  // The batch is taken in order and each name goes to the front, so the last one, "C", ends up
  // first.
  recent.remember({"A", "B", "C"});
  EXPECT_EQ(recent.names(), (List{"C", "B", "A", "discord"}));
  EXPECT_EQ(read_file(file), R"(["C","B","A","discord"])") << "one write for the batch";

  // Forty new names push out the four already there, leaving app39 down to app0.
  for (int i = 0; i < 40; ++i) recent.remember({"app" + std::to_string(i)});
  auto names = recent.names();
  ASSERT_EQ(names.size(), 40u);
  EXPECT_EQ(names.front(), "app39");
  EXPECT_EQ(names.back(), "app0") << "the oldest went first";
  EXPECT_EQ(read_recent_apps(file), names);
}

TEST(RecentApps, ASaveFailureIsOneLineAndTheListStays) {
  TempDir dir;
  // The temporary can't be made (a folder in a file's place is moved aside, not failed over).
  std::filesystem::create_directory(dir / "seen-apps.json.tmp");
  // The folder made above sits on the temporary's path, so opening that for writing fails with the
  // system text checked below.
  RecentApps recent(dir / "seen-apps.json", {});
  ::testing::internal::CaptureStderr();
  recent.remember({"Slack"});
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "tovalo: can't save " + (dir / "seen-apps.json").string() + ": Is a directory\n");
  EXPECT_EQ(recent.names(), List{"Slack"});
}

TEST(SaveRecentApps, EscapesLikeSettings) {
  TempDir dir;
  // Quote, backslash and tab are escaped, while text outside ASCII is written as plain UTF-8.
  save_recent_apps(dir / "s.json", {"a\"b\\c\t", "\u00e9\u65e5"});
  EXPECT_EQ(read_file(dir / "s.json"), "[\"a\\\"b\\\\c\\t\",\"\u00e9\u65e5\"]");
}

}  // namespace
}  // namespace tovalo
