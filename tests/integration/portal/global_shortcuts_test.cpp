// The two shortcuts through the desktop portal's GlobalShortcuts interface, against a stand-in
// portal on a private bus: the session and the list bound in it, presses, refusals that the
// user hears about as about a taken key, and a desktop whose portal has no such interface.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/page_data.hpp"
#include "bar/hit_state.hpp"
#include "events/outbox.hpp"
#include "eventually.hpp"
#include "framework/gtk_services.hpp"
#include "framework/updater.hpp"
#include "headless_app.hpp"
#include "nubo_context.hpp"
#include "shell/shortcut.hpp"
#include "stand_in_portal.hpp"

namespace tovalo {
namespace {

using testing::eventually;
using testing::StandInPortal;
using Bound = StandInPortal::Bound;
using Notices = std::vector<std::pair<std::string, std::string>>;

constexpr char kDisplay[] = "Super+Alt+Space";
constexpr char kChatGpt[] = "Ctrl+Alt+G";
// The portal's spelling of the same keys: Super turns into LOGO, and the key itself is lower case,
// so Super+Alt+Space becomes ALT+LOGO+space. The same text serves as the id that presses carry.
const Bound kDisplayBound{"ALT+LOGO+space", "Open Tovalo's notch", "ALT+LOGO+space"};
const Bound kChatGptBound{"CTRL+ALT+g", "Ask ChatGPT in Tovalo", "CTRL+ALT+g"};

class PortalShortcuts : public ::testing::Test {
 protected:
  void start(bool portal_has_shortcuts = true) {
    portal_ = std::make_unique<StandInPortal>(bus_.address(), portal_has_shortcuts);
    host_ = std::make_unique<testing::HeadlessApp>(
        testing::nubo_context("test.tovalo.portal"), [this](framework::Builder& b) {
          auto shortcuts = framework::gtk::make_portal_shortcuts(on_shortcut, bus_.address());
          shortcuts->on_refused(on_shortcut_refused);
          // Taken before ownership moves to the builder. The pointer is good only while host_
          // lives.
          service_ = shortcuts.get();
          b.service(std::move(shortcuts));
          b.manage(std::make_shared<HitState>());
          b.manage(std::make_shared<Outbox>());
        });
    ASSERT_TRUE(host_->built()) << host_->build_error();
    nubo_ = *host_->backend().find("nubo");
    // Every listener gets a handler number of its own, 1 to 3. These are the three events the
    // helpers below tell apart.
    uint64_t handler = 1;
    for (const char* name : {"nubo:notification", "nubo:summon", "nubo:ask"})
      ASSERT_TRUE(
          host_->call("nubo", "plugin:event.listen",
                      {{"event", name}, {"target", {{"kind", "Any"}}}, {"handler", handler++}}));
    // Comes after the listeners, so that whatever the flush sends finds them in place.
    app().state<Outbox>().flush(app());
  }
  // The app goes first, while the portal it talks to is still on the bus; the bus itself is a
  // member and outlasts both.
  void TearDown() override {
    host_.reset();
    portal_.reset();
  }

  framework::App& app() { return host_->app(); }

  // An empty string means that this shortcut is not wanted.
  void pass(const std::string& display, const std::string& chatgpt) {
    ASSERT_TRUE(app().call_on_main([&] { register_shortcuts(app(), display, chatgpt); }));
  }
  // Drains the app first so that queued work shows up in the result. It returns the whole history
  // since the start, not just what is new, so the counts in the tests keep growing.
  std::vector<std::pair<std::string, framework::Json>> events() {
    host_->drain();
    std::vector<std::pair<std::string, framework::Json>> out;
    for (const auto& d : host_->backend().deliveries(nubo_)) out.emplace_back(d.event, d.payload);
    return out;
  }
  std::vector<std::string> signals() {
    std::vector<std::string> out;
    for (const auto& [name, payload] : events())
      if (name != "nubo:notification") out.push_back(name);
    return out;
  }
  Notices notices() {
    Notices out;
    for (const auto& [name, payload] : events())
      if (name == "nubo:notification") out.emplace_back(payload["title"], payload["body"]);
    return out;
  }
  std::vector<StandInPortal::Call> binds() {
    std::vector<StandInPortal::Call> out;
    for (auto& c : portal_->calls())
      if (c.method == "BindShortcuts") out.push_back(std::move(c));
    return out;
  }
  // Copies the list under the registry's lock, so the caller can look at it without holding the
  // lock.
  std::vector<ShortcutEntry> entries() {
    auto& reg = app().state<ShortcutRegistry>();
    std::lock_guard lock(reg.mutex);
    return reg.entries;
  }

  testing::PrivateBus bus_;
  std::unique_ptr<StandInPortal> portal_;
  std::unique_ptr<testing::HeadlessApp> host_;
  framework::GlobalShortcuts* service_ = nullptr;
  framework::WindowId nubo_ = 0;
};

TEST_F(PortalShortcuts, BindsOneListPerChangeAndDeliversItsPresses) {
  start();
  EXPECT_EQ(service_->delivery(), framework::ShortcutDelivery::grabs);
  pass(kDisplay, kChatGpt);
  ASSERT_TRUE(eventually([&] { return binds().size() == 1; })) << "no BindShortcuts";
  auto first = binds()[0];
  // Both shortcuts travel in a single call, the notch's first.
  EXPECT_EQ(first.shortcuts, (std::vector<Bound>{kDisplayBound, kChatGptBound}));
  ASSERT_EQ(portal_->open_session(), first.session);

  // The answer binds the list; only then do the session's presses count, and only its own.
  portal_->key("Activated", first.session, kChatGptBound.id);
  ASSERT_TRUE(eventually([&] { return signals().size() == 1; })) << "the press never arrived";
  // Three signals that must do nothing: a key release, a press in a foreign session and an id that
  // was never bound. The valid press comes last, and D-Bus keeps one sender's signals in order, so
  // once it has arrived the others have been dealt with.
  portal_->key("Deactivated", first.session, kChatGptBound.id);
  portal_->key("Activated", "/org/freedesktop/portal/desktop/session/other/x", kDisplayBound.id);
  portal_->key("Activated", first.session, "CTRL+ALT+n");
  portal_->key("Activated", first.session, kDisplayBound.id);
  ASSERT_TRUE(eventually([&] { return signals().size() == 2; }));
  EXPECT_EQ(signals(), (std::vector<std::string>{"nubo:ask", "nubo:summon"}));
  EXPECT_TRUE(app().state<HitState>().typing());

  // The same settings ask nothing; a change closes the session and binds the new list anew.
  pass(kDisplay, kChatGpt);
  pass("", kChatGpt);
  // Three passes, two binds: had the repeated one asked as well, index 1 would hold both shortcuts
  // instead of one.
  ASSERT_TRUE(eventually([&] { return binds().size() == 2; }));
  EXPECT_EQ(binds()[1].shortcuts, std::vector<Bound>{kChatGptBound});
  // A portal session takes its list once, so a changed list needs a new session.
  EXPECT_NE(binds()[1].session, first.session);
  EXPECT_TRUE(eventually([&] { return portal_->closed_sessions() == std::vector{first.session}; }));
  portal_->key("Activated", first.session, kChatGptBound.id);  // gone with its session

  // Nothing wanted: the session goes and nothing is bound.
  const auto second = binds()[1].session;
  pass("", "");
  EXPECT_TRUE(eventually([&] { return portal_->closed_sessions().size() == 2; }));
  EXPECT_FALSE(portal_->open_session());
  // Checked at the end, so that the press sent in the closed session has had time to show up as a
  // third signal if it were wrongly accepted.
  EXPECT_EQ(binds().size(), 2u);
  EXPECT_EQ(signals().size(), 2u);
  EXPECT_EQ(notices(), Notices{});
}

TEST_F(PortalShortcuts, WhatTheDesktopTurnsDownIsNotSetAndAskedForAgain) {
  start();
  // Standard error names the real cause, while the notices below use the wording for a key that is
  // already taken.
  const std::string dismissed_display =
      "tovalo: can't use Super+Alt+Space to open the notch: the desktop's dialog was dismissed\n";
  const std::string dismissed_chatgpt =
      "tovalo: can't use Ctrl+Alt+G to ask ChatGPT: the desktop's dialog was dismissed\n";
  const std::pair<std::string, std::string> display_not_set = {
      "Shortcut not set",
      "Super+Alt+Space is already used by another app, so it can't open the notch. Pick another "
      "in Tovalo's Settings."};
  const std::pair<std::string, std::string> chatgpt_not_set = {
      "Shortcut not set",
      "Ctrl+Alt+G is already used by another app, so it can't ask ChatGPT. Pick another in "
      "Tovalo's Settings."};

  // The user dismisses the desktop's dialog: both are refused.
  portal_->answer_binds({1, {}, {}});
  ::testing::internal::CaptureStderr();
  pass(kDisplay, kChatGpt);
  // The refusal arrives after pass has returned, so the captured output is read only once both
  // notices are there.
  ASSERT_TRUE(eventually([&] { return notices().size() == 2; })) << "no refusal reported";
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), dismissed_display + dismissed_chatgpt);
  EXPECT_EQ(notices(), (Notices{display_not_set, chatgpt_not_set}));
  EXPECT_TRUE(entries().empty());

  // The same settings again ask again, since nothing is registered; this time the desktop keeps
  // one shortcut out and leaves the other without a key.
  portal_->answer_binds({0, {kDisplayBound.id}, {kChatGptBound.id}});
  ::testing::internal::CaptureStderr();
  pass(kDisplay, kChatGpt);
  // Two notices from the first round plus two new ones.
  ASSERT_TRUE(eventually([&] { return notices().size() == 4; }));
  // The request as a whole succeeded this time, so each shortcut is judged by itself: one is
  // missing from the answer, the other is listed without a key.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "tovalo: can't use Super+Alt+Space to open the notch: the desktop didn't take it\n"
            "tovalo: can't use Ctrl+Alt+G to ask ChatGPT: the desktop gave it no key\n");
  EXPECT_TRUE(entries().empty());
  EXPECT_EQ(binds().size(), 2u);

  // Accepted: the registry keeps both and a refusal of an earlier list no longer counts.
  portal_->answer_binds({});
  pass(kDisplay, kChatGpt);
  ASSERT_TRUE(eventually([&] { return binds().size() == 3; }));
  portal_->key("Activated", binds()[2].session, kDisplayBound.id);
  // A delivered press shows that the answer has been processed, so the registry can be read right
  // after it without polling.
  ASSERT_TRUE(eventually([&] { return signals().size() == 1; }));
  EXPECT_EQ(entries().size(), 2u);
  // Still the four from the two refused rounds: the accepted list adds none.
  EXPECT_EQ(notices().size(), 4u);
}

TEST_F(PortalShortcuts, WithoutTheInterfaceKeysComeByHandOverAndTheUserIsToldOnce) {
  // The portal is on the bus but offers no GlobalShortcuts, which is a different case from having
  // no portal.
  start(false);
  EXPECT_EQ(service_->delivery(), framework::ShortcutDelivery::handover);
  ::testing::internal::CaptureStderr();
  // Three different requests must yield one line and one notice, so the telling is limited for the
  // whole run and not per change of settings. No polling is needed here: the message is out by the
  // time pass returns.
  pass(kDisplay, kChatGpt);
  pass(kDisplay, "");
  pass(kDisplay, kChatGpt);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "tovalo: can't use the shortcuts: this desktop lets no app take keys; bind keys to "
            "\"tovalo --open\" and \"tovalo --chatgpt\" in its keyboard settings\n");
  EXPECT_EQ(notices(),
            (Notices{{"Shortcut not set",
                      "This desktop doesn't let apps take keyboard shortcuts. Add them in the "
                      "desktop's own keyboard settings: Tovalo's Settings show the commands to "
                      "bind."}}));
  EXPECT_TRUE(entries().empty());
  EXPECT_TRUE(binds().empty());

  // The Settings page shows the commands to bind, with this program's path.
  auto data = page_data(app(), "/settings.html");
  ASSERT_TRUE(data);
  // The program here is the test binary itself, wherever it was built, so the expected path is
  // worked out at run time and quoted in case it holds a space.
  const auto program = shell_word(framework::running_executable()->string());
  EXPECT_EQ((*data)["shortcutCommands"],
            (framework::Json{{"open", program + " --open"}, {"chatgpt", program + " --chatgpt"}}));
}

TEST(ShellWord, PlainPathsStayAndOthersAreQuoted) {
  EXPECT_EQ(shell_word("/usr/bin/tovalo"), "/usr/bin/tovalo");
  EXPECT_EQ(shell_word("/opt/my apps/tovalo"), "'/opt/my apps/tovalo'");
  // Nothing can be escaped inside single quotes, so the apostrophe closes them, follows as a
  // backslash and a quote, and opens them again. The dollar sign stays inside, where the shell
  // does not expand it.
  EXPECT_EQ(shell_word("/home/o'neil/$x/tovalo"), "'/home/o'\\''neil/$x/tovalo'");
  // Without the quotes an empty word would vanish from the command line.
  EXPECT_EQ(shell_word(""), "''");
}

}  // namespace
}  // namespace tovalo
