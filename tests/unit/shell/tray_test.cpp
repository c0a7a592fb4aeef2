// The tray: its menu, the icon it builds, and what each item does.

#include "shell/tray.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "broker/install.hpp"
#include "shell/autostart.hpp"
#include "shell_host.hpp"

namespace tovalo {
namespace {

using framework::CheckMenuItem;
using framework::MenuItem;
using framework::MenuSeparator;
using testing::ShellHost;
using Notices = std::vector<std::pair<std::string, std::string>>;

// Checks the menu row by row against kWant, once with start at login off and once with it on. The
// two passes expect the same eleven rows, and only the check mark may differ.
TEST(TrayMenu, ItemsInOrderWithTheirIdsAndLabels) {
  const struct {
    const char* kind;  // "item", "check" or "separator"
    const char* id;
    const char* label;
  } kWant[] = {
      {"item", "settings", "Settings\xE2\x80\xA6"},  // ends in U+2026
      {"check", "autostart", "Start at login"},
      {"item", "update", "Check for updates"},
      {"separator", "", ""},
      {"item", "hook-install", "Install Claude Code hook"},
      {"item", "hook-remove", "Remove Claude Code hook"},
      {"separator", "", ""},
      {"item", "demo-permission", "Demo: Claude permission request"},
      {"item", "demo-notification", "Demo: notification"},
      {"separator", "", ""},
      {"item", "quit", "Quit Tovalo"},
  };
  for (bool on : {false, true}) {
    auto menu = tray_menu(on);
    // Fatal on purpose: the loop below indexes kWant by the menu's own size, so a longer menu
    // would read past the table's end.
    ASSERT_EQ(menu.size(), std::size(kWant));
    for (size_t i = 0; i < menu.size(); ++i) {
      SCOPED_TRACE(i);
      const auto& want = kWant[i];
      // Each entry is a variant. The alternative it holds picks the branch, and the branch then
      // checks that the table expected that kind in this row. Whatever is neither an item nor a
      // check item has to be a separator, which has no id or label to compare.
      if (auto* item = std::get_if<MenuItem>(&menu[i])) {
        EXPECT_STREQ(want.kind, "item");
        EXPECT_EQ(item->id, want.id);
        EXPECT_EQ(item->label, want.label);
        EXPECT_TRUE(item->enabled);
      } else if (auto* check = std::get_if<CheckMenuItem>(&menu[i])) {
        EXPECT_STREQ(want.kind, "check");
        EXPECT_EQ(check->id, want.id);
        EXPECT_EQ(check->label, want.label);
        EXPECT_TRUE(check->enabled);
        EXPECT_EQ(check->checked, on);
      } else {
        EXPECT_STREQ(want.kind, "separator");
      }
    }
  }
}

class Tray : public ShellHost {
 protected:
  // Runs build_tray on the main thread and hands its result back to the test's thread. The lambda
  // writes to a local through a reference, so this depends on on_main returning only after the
  // lambda has run.
  framework::Status build() {
    framework::Status out;
    on_main([&] { out = build_tray(app()); });
    return out;
  }
  // Clicks an item and then drains the host, so a test can check the effects on the next line. A
  // failed ASSERT here leaves only this helper, and the test body carries on.
  void click(const char* id) {
    ASSERT_TRUE(tray_->click(id)) << id;
    host_->drain();
  }
  // Returns the whole file as text. A file that can't be opened gives an empty string, not an
  // error.
  std::string read(const std::filesystem::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

// The entry is switched on before building, so the check item has to take its first mark from it.
// The first build fails and must leave no AutostartMenuItem behind; the second, on the same app,
// then succeeds.
TEST_F(Tray, BuildsOneIconAndRegistersTheCheckItemAfterIt) {
  autostart_->set_entry(true);
  tray_->fail_next_build("no tray here");
  EXPECT_EQ(build().error(), "no tray here");
  EXPECT_EQ(app().try_state<AutostartMenuItem>(), nullptr);

  ASSERT_TRUE(build());
  auto icons = tray_->icons();
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(icons[0].id, "main");
  EXPECT_EQ(icons[0].tooltip, "Tovalo");
  EXPECT_FALSE(icons[0].icon) << "the context has no default icon";
  EXPECT_EQ(tray_->checked("autostart"), true);
  ASSERT_NE(app().try_state<AutostartMenuItem>(), nullptr);
}

// Notices and demos draw their ids from one counter. The notices posted before and after the two
// clicks bracket them: if the first is tovalo-7, the rest must be demo-8, demo-9 and tovalo-10.
TEST_F(Tray, DemosGoStraightToThePageWithFreshIds) {
  ASSERT_TRUE(build());
  on_main([&] { post_notice(app(), "first", "notice"); });
  click("demo-notification");
  click("demo-permission");
  on_main([&] { post_notice(app(), "last", "notice"); });

  auto all = events();
  ASSERT_EQ(all.size(), 4u);
  // Checks the "word-" prefix of an event's id and returns the number after it. An id without
  // digits there makes stoull throw, which fails the test.
  auto number = [&](size_t i, const std::string& word) {
    std::string id = all[i].payload["id"];
    EXPECT_EQ(id.substr(0, word.size() + 1), word + "-") << id;
    return std::stoull(id.substr(word.size() + 1));
  };
  auto first = number(0, "tovalo");
  EXPECT_EQ(number(1, "demo"), first + 1);
  EXPECT_EQ(number(2, "demo"), first + 2);
  EXPECT_EQ(number(3, "tovalo"), first + 3);

  auto notification = all[1].payload;
  // The id changes with the counter and was checked above, so it goes before the comparison. The
  // rest is compared as dumped text, which makes the order of the fields count too.
  notification.erase("id");
  EXPECT_EQ(all[1].name, "nubo:notification");
  EXPECT_EQ(
      notification.dump(),
      R"({"app":"Discord","title":"#general","body":"anyone up for a match tonight?","icon":null})");
  auto permission = all[2].payload;
  permission.erase("id");
  EXPECT_EQ(all[2].name, "nubo:permission");
  EXPECT_EQ(
      permission.dump(),
      R"({"tool":"Bash","command":"git push --force-with-lease origin feature/tovalo","cwd":"~/projects/tovalo"})");
  EXPECT_EQ(app().state<broker::Broker>().pending_count(), 0u) << "the broker knows nothing of it";
}

TEST_F(Tray, StartAtLoginFollowsTheEntryAndReportsFailures) {
  ASSERT_TRUE(build());
  click("autostart");
  EXPECT_TRUE(autostart_->entry());
  EXPECT_EQ(tray_->checked("autostart"), true);
  click("autostart");
  EXPECT_FALSE(autostart_->entry());
  EXPECT_EQ(tray_->checked("autostart"), false);

  // The click toggles the mark first; a failed change puts it back to the state in force.
  autostart_->fail_enable("can't write the entry");
  // The entry is off at this point, so the click marks the item and tries to enable. When that
  // fails the mark must go back to off.
  click("autostart");
  EXPECT_EQ(tray_->checked("autostart"), false);
  // A state that can't be read counts as off, so the click tries to turn it on.
  autostart_->fail_enable(std::nullopt);
  autostart_->fail_query("unreadable");
  click("autostart");
  // Three of the four clicks try to enable: the first, the third and this last one. The third
  // failed and isn't counted, which leaves two.
  EXPECT_EQ(autostart_->enables(), 2);
  // A single notice for the whole test: the failed change is reported, the unreadable state isn't.
  EXPECT_EQ(notices(), (Notices{{"Couldn't change start at login", "can't write the entry"}}));
}

TEST_F(Tray, HookItemsInstallAndRemoveTheHookWithNotices) {
  ASSERT_TRUE(build());
  auto settings = home_ / ".claude" / "settings.json";
  click("hook-install");
  EXPECT_TRUE(broker::hook_installed(settings));
  EXPECT_NE(read(settings).find(std::string(64, 'a')), std::string::npos) << "the broker's token";
  click("hook-remove");
  EXPECT_FALSE(broker::hook_installed(settings));

  // The temporary stream is closed at the end of this statement, so the broken text is on disk
  // before the next click reads it.
  std::ofstream(settings) << "{not json";
  click("hook-install");
  click("hook-remove");
  auto all = notices();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0], (std::pair<std::string, std::string>{
                        "Claude Code hook installed",
                        "New Claude Code sessions will ask through Tovalo."}));
  EXPECT_EQ(all[1],
            (std::pair<std::string, std::string>{"Claude Code hook removed",
                                                 "Claude Code will ask in the terminal again."}));
  EXPECT_EQ(all[2].first, "Couldn't install hook");
  // rfind with position 0 tests for a prefix. The parser's own words follow the bracket and are
  // left open.
  EXPECT_EQ(all[2].second.rfind(settings.string() + " isn't valid JSON (", 0), 0u) << all[2].second;
  EXPECT_EQ(all[3].first, "Couldn't remove hook");
  EXPECT_EQ(all[3].second, all[2].second);
  // Neither click may rewrite settings it couldn't parse, so the text is still exactly what was
  // put there.
  EXPECT_EQ(read(settings), "{not json");
}

TEST_F(Tray, QuitEndsTheLoopWithExitCodeZero) {
  ASSERT_TRUE(build());
  // Clicks the tray directly, because the click() helper would also drain the loop that this item
  // is ending.
  ASSERT_TRUE(tray_->click("quit"));
  bool ended = false;
  // The loop ends some time after the click. call_on_main returns false once it no longer takes
  // work, and this polls for that every 10 ms, for about 5 s at most.
  for (int i = 0; i < 500 && !ended; ++i) {
    ended = !app().call_on_main([] {});
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(ended);
  host_->stop();
  EXPECT_EQ(host_->exit_code(), 0);
}

}  // namespace
}  // namespace tovalo
