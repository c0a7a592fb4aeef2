// The two global shortcuts kept in line with the settings: what each pass asks of the system,
// the notices and standard-error lines for shortcuts that can't be used, and the presses.

#include "shell/shortcut.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "accounts/states.hpp"
#include "eventually.hpp"
#include "settings/store.hpp"
#include "shell/second_start.hpp"
#include "shell_host.hpp"

namespace tovalo {
namespace {

using testing::ShellHost;
using Notices = std::vector<std::pair<std::string, std::string>>;
using Calls = std::vector<std::string>;

constexpr char kDisplay[] = "Super+Alt+Space";
constexpr char kChatGpt[] = "Ctrl+Alt+G";

uint32_t parse_id(const char* text) { return framework::parse_shortcut(text)->id; }

class Shortcuts : public ShellHost {
 protected:
  // One pass on the main thread, as the setup step makes it; returns its standard error.
  std::string pass(const std::string& display, const std::string& chatgpt) {
    ::testing::internal::CaptureStderr();
    on_main([&] { register_shortcuts(app(), display, chatgpt); });
    return ::testing::internal::GetCapturedStderr();
  }
  std::vector<ShortcutEntry> entries() {
    auto& reg = app().state<ShortcutRegistry>();
    std::lock_guard lock(reg.mutex);
    return reg.entries;
  }
  std::vector<std::string> signals() {
    std::vector<std::string> out;
    for (const auto& e : events())
      if (e.name == "nubo:summon" || e.name == "nubo:ask") out.push_back(e.name);
    return out;
  }
};

TEST_F(Shortcuts, PassesAskTheSystemOnlyForAChange) {
  const struct {
    const char* step;
    std::string display, chatgpt;
    Calls calls;
  } kSteps[] = {
      {"first pass", kDisplay, kChatGpt, {"grab <Alt><Super>space", "grab <Control><Alt>g"}},
      {"same texts", kDisplay, kChatGpt, {}},
      {"swapped",
       kChatGpt,
       kDisplay,
       {"ungrab <Control><Alt>g", "ungrab <Alt><Super>space", "grab <Control><Alt>g",
        "grab <Alt><Super>space"}},
      {"display off",
       "",
       kDisplay,
       {"ungrab <Control><Alt>g", "ungrab <Alt><Super>space", "grab <Alt><Super>space"}},
      {"both off", "", "", {"ungrab <Alt><Super>space"}},
      {"both off again", "", "", {}},
  };
  for (const auto& s : kSteps) {
    SCOPED_TRACE(s.step);
    shortcuts_->clear_calls();
    EXPECT_EQ(pass(s.display, s.chatgpt), "");
    EXPECT_EQ(shortcuts_->calls(), s.calls);
  }
  EXPECT_TRUE(entries().empty());
  EXPECT_EQ(notices(), Notices{});
}

TEST_F(Shortcuts, ShortcutsThatCantBeUsedAreReportedAtEveryPass) {
  shortcuts_->hold_elsewhere(kDisplay);
  const std::string taken =
      "tovalo: can't use Super+Alt+Space to open the notch: another program holds "
      "<Alt><Super>space\n";
  EXPECT_EQ(pass(kDisplay, kChatGpt), taken);
  EXPECT_EQ(entries(), (std::vector<ShortcutEntry>{{kChatGpt, parse_id(kChatGpt), true}}));
  // The failed shortcut has no entry, so the same settings make a full pass again.
  EXPECT_EQ(pass(kDisplay, kChatGpt), taken);
  const std::pair<std::string, std::string> not_set = {
      "Shortcut not set",
      "Super+Alt+Space is already used by another app, so it can't open the notch. Pick another "
      "in Tovalo's Settings."};
  EXPECT_EQ(notices(), (Notices{not_set, not_set}));
}

TEST_F(Shortcuts, TheSameTextTwiceKeepsTheDisplayShortcut) {
  EXPECT_EQ(pass(kChatGpt, kChatGpt), "");
  EXPECT_EQ(entries(), (std::vector<ShortcutEntry>{{kChatGpt, parse_id(kChatGpt), false}}));
  EXPECT_EQ(shortcuts_->calls(), Calls{"grab <Control><Alt>g"});
  EXPECT_EQ(notices(), (Notices{{"Shortcut used twice",
                                 "Ctrl+Alt+G can't both open the notch and ask ChatGPT. Pick "
                                 "another in Tovalo's Settings."}}));

  // Spelled differently, the same keys get past the text test and the system refuses them.
  const size_t seen = notices().size();
  EXPECT_EQ(pass(kChatGpt, "ctrl + alt + g"),
            "tovalo: can't use ctrl + alt + g to ask ChatGPT: <Control><Alt>g is already "
            "registered\n");
  auto all = notices();
  ASSERT_EQ(all.size(), seen + 1);
  EXPECT_EQ(all.back(), (std::pair<std::string, std::string>{
                            "Shortcut not set",
                            "ctrl + alt + g is already used by another app, so it can't ask "
                            "ChatGPT. Pick another in Tovalo's Settings."}));
}

TEST_F(Shortcuts, TextsThatDontParseGoOnlyToStandardError) {
  EXPECT_EQ(pass("Ctrl+Foo", "   "),
            "tovalo: can't read Ctrl+Foo as a shortcut: \"Foo\" isn't a key name\n"
            "tovalo: can't read     as a shortcut: the shortcut is empty\n");
  EXPECT_TRUE(shortcuts_->calls().empty());
  EXPECT_TRUE(entries().empty());
  EXPECT_EQ(notices(), Notices{});
}

TEST_F(Shortcuts, APressOpensTheBarForTypingAndSignalsThePage) {
  pass(kDisplay, kChatGpt);
  shortcuts_->release(kDisplay);
  shortcuts_->press("Ctrl+Alt+H");  // not grabbed here
  EXPECT_EQ(signals(), std::vector<std::string>{});
  EXPECT_FALSE(app().state<HitState>().typing());
  EXPECT_FALSE(bar().focused);

  shortcuts_->press(kDisplay);
  EXPECT_TRUE(app().state<HitState>().typing());
  EXPECT_TRUE(bar().focusable);
  EXPECT_TRUE(bar().focused);
  shortcuts_->press(kChatGpt);
  EXPECT_EQ(signals(), (std::vector<std::string>{"nubo:summon", "nubo:ask"}));
  for (const auto& e : events()) {
    if (e.name == "nubo:summon" || e.name == "nubo:ask") {
      EXPECT_TRUE(e.payload.is_null());
    }
  }

  // After a swap the same keys carry the other purpose.
  pass(kChatGpt, kDisplay);
  shortcuts_->press(kDisplay);
  EXPECT_EQ(signals().back(), "nubo:ask");
}

TEST_F(Shortcuts, TheChatGptShortcutHoldsTheBarOpenWithoutTakingTheKeyboard) {
  // The Chat tab may not be on screen (a request in front): the page takes the keyboard itself
  // once it shows the tab.
  pass(kDisplay, kChatGpt);
  shortcuts_->press(kChatGpt);
  EXPECT_EQ(signals(), std::vector<std::string>{"nubo:ask"});
  EXPECT_TRUE(app().state<HitState>().typing());
  EXPECT_FALSE(bar().focusable);
  EXPECT_FALSE(bar().focused);
  on_main([&] { on_second_start(app(), {"--chatgpt"}, "/"); });
  EXPECT_FALSE(bar().focused);
}

TEST_F(Shortcuts, TheChatGptShortcutIsTakenOnlyWhileSignedIn) {
  accounts::ChatGpt* chatgpt = nullptr;
  on_main([&] {
    chatgpt = &app().manage(std::make_shared<accounts::ChatGpt>());
    app().manage(std::make_shared<SettingsStore>(home_ / "settings.json", Settings{}));
    register_current_shortcuts(app(), settings_snapshot(app()));
  });
  EXPECT_EQ(shortcuts_->calls(), Calls{"grab <Alt><Super>space"});
  shortcuts_->press(kChatGpt);
  EXPECT_EQ(signals(), std::vector<std::string>{});

  const auto sign_in = [&](bool in) {
    {
      std::lock_guard lock(chatgpt->mutex);
      chatgpt->saved.refresh_token = in ? std::optional<std::string>("rt") : std::nullopt;
    }
    shortcuts_->clear_calls();
    follow_chatgpt_sign_in(app());
    on_main([] {});  // the pass was posted before
  };
  sign_in(true);
  EXPECT_EQ(shortcuts_->calls(),
            (Calls{"ungrab <Alt><Super>space", "grab <Alt><Super>space", "grab <Control><Alt>g"}));
  shortcuts_->press(kChatGpt);
  EXPECT_EQ(signals(), std::vector<std::string>{"nubo:ask"});
  // Any other change of the accounts asks nothing of the system.
  sign_in(true);
  EXPECT_EQ(shortcuts_->calls(), Calls{});

  sign_in(false);
  EXPECT_EQ(shortcuts_->calls(), (Calls{"ungrab <Control><Alt>g", "ungrab <Alt><Super>space",
                                        "grab <Alt><Super>space"}));
  shortcuts_->press(kChatGpt);
  EXPECT_EQ(signals(), std::vector<std::string>{"nubo:ask"});
  // The settings' own pass follows the sign-in too.
  on_main([&] { (void)apply_shortcuts(app(), settings_snapshot(app())); });
  EXPECT_EQ(shortcuts_->calls().size(), 3u);
  EXPECT_EQ(notices(), Notices{});
}

TEST_F(Shortcuts, APassFromAnotherThreadLetsAPressOnTheMainThreadThrough) {
  // A drop of the bar on another monitor applies the settings away from the main thread. Its
  // pass must not hold the registry while it waits for the main thread, where a press takes the
  // registry too.
  pass(kDisplay, kChatGpt);
  auto& reg = app().state<ShortcutRegistry>();
  std::promise<void> main_busy, pass_done;
  app().post([&] {
    main_busy.set_value();
    // Give the other thread's pass the time to take the registry, if it would.
    for (int i = 0; i < 100; ++i) {
      if (!reg.mutex.try_lock()) break;
      reg.mutex.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    shortcuts_->press(kDisplay);
  });
  std::thread other([&] {
    main_busy.get_future().wait();
    register_shortcuts(app(), kChatGpt, kDisplay);
    pass_done.set_value();
  });
  if (pass_done.get_future().wait_for(testing::kStateWait) != std::future_status::ready) {
    ADD_FAILURE() << "the pass and the press wait for each other";
    std::abort();  // both threads are stuck for good
  }
  other.join();
  EXPECT_EQ(signals(), std::vector<std::string>{"nubo:summon"});
  EXPECT_EQ(entries(), (std::vector<ShortcutEntry>{{kChatGpt, parse_id(kChatGpt), false},
                                                   {kDisplay, parse_id(kDisplay), true}}));
}

TEST_F(Shortcuts, ALaterStartWithAnOptionActsAsTheShortcut) {
  // Where the desktop lets no program take keys, the user's key starts the program again with
  // one of the options; the copy that runs opens the bar as a press would.
  const struct {
    std::vector<std::string> args;
    SecondStart action;
  } kStarts[] = {
      {{}, SecondStart::open_settings},
      {{"--help", "/etc/passwd"}, SecondStart::open_settings},
      {{"--open"}, SecondStart::open_bar},
      {{"--chatgpt"}, SecondStart::ask_chatgpt},
      {{"-v", "--chatgpt", "--open"}, SecondStart::ask_chatgpt},
      {{"--open=1", "open", "--OPEN"}, SecondStart::open_settings},
  };
  for (const auto& s : kStarts) {
    SCOPED_TRACE(::testing::PrintToString(s.args));
    EXPECT_EQ(second_start_action(s.args), s.action);
  }

  // No shortcut is registered: the options work whatever the settings hold.
  on_main([&] { on_second_start(app(), {"--open"}, "/"); });
  EXPECT_TRUE(app().state<HitState>().typing());
  EXPECT_TRUE(bar().focused);
  on_main([&] { on_second_start(app(), {"--chatgpt"}, "/"); });
  EXPECT_EQ(signals(), (std::vector<std::string>{"nubo:summon", "nubo:ask"}));
}

}  // namespace
}  // namespace tovalo
