// The media watcher inside the program, over made-up sessions: nubo:media from each change as
// the settings allow, the command bodies, and the watcher's steps of apply_settings.

#include "watchers/media.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "commands/dispatcher.hpp"
#include "events/outbox.hpp"
#include "eventually.hpp"
#include "fake_media_sessions.hpp"
#include "headless_app.hpp"
#include "nubo_context.hpp"
#include "settings/store.hpp"
#include "watchers/commands.hpp"

namespace {

using tovalo::testing::eventually;

using framework::Json;
using tovalo::platform::FakeMediaSession;
using tovalo::platform::FakeMediaSessionManager;
using tovalo::platform::PlaybackStatus;

framework::Context context() { return tovalo::testing::nubo_context("test.tovalo.media"); }

// Missing details appear as null fields inside the object. With no media, or with media switched
// off, the whole payload is null instead.
TEST(MediaPayload, IsNullWithoutMediaOrWhileMediaIsOff) {
  tovalo::media::MediaSnapshot s{"Song", "Band", "", std::nullopt, true};
  EXPECT_EQ(tovalo::media_payload(s, true).dump(),
            R"({"title":"Song","artist":"Band","playing":true,"artwork":null,"app":null})");
  EXPECT_TRUE(tovalo::media_payload(s, false).is_null());
  EXPECT_TRUE(tovalo::media_payload(std::nullopt, true).is_null());
}

// A headless app with the media commands registered and one player, vlc, that already has a track.
// No watcher runs until a test calls start(), so a test can also look at the time before it.
class MediaGlue : public ::testing::Test {
 protected:
  std::shared_ptr<FakeMediaSessionManager> manager = std::make_shared<FakeMediaSessionManager>();
  std::shared_ptr<FakeMediaSession> vlc = std::make_shared<FakeMediaSession>("vlc");
  tovalo::Settings settings = tovalo::default_settings();
  // Must stay declared after settings, which the setup lambda reads through this.
  tovalo::testing::HeadlessApp host{
      context(), [this](framework::Builder& b) {
        b.manage(std::make_shared<tovalo::Outbox>());
        b.manage(std::make_shared<tovalo::SettingsStore>("/nonexistent/settings.json", settings));
        auto bodies = std::make_shared<tovalo::CommandBodies>();
        tovalo::add_media_commands(*bodies);
        b.manage(bodies);
        b.invoke_handler(tovalo::invoke_handler);
      }};

  void SetUp() override {
    vlc->set_source_id("vlc");
    vlc->set_track("Song", "Band");
    manager->set_sessions({vlc});
    host.app().state<tovalo::Outbox>().flush(host.app());
    // The page listens before any test starts the watcher, so the first nubo:media can't be
    // missed.
    ASSERT_TRUE(
        host.call("nubo", "plugin:event.listen",
                  {{"event", "nubo:media"}, {"target", {{"kind", "Any"}}}, {"handler", 1}}));
  }
  // Starts the watcher over the fake manager, leaving out the players named in ignored. The
  // factory lambda holds its own shared pointer to the manager, so it doesn't depend on this
  // call's locals.
  void start(std::vector<std::string> ignored) {
    tovalo::media::WatcherOptions options;
    options.max_wait = std::chrono::hours(1);  // only events and commands wake it here
    auto started = tovalo::start_media_watcher(
        host.app(), ignored,
        [m = manager]() -> tl::expected<std::shared_ptr<tovalo::platform::MediaSessionManager>,
                                        tovalo::platform::OsError> { return m; },
        options);
    ASSERT_TRUE(started) << started.error();
  }
  // Drains the host first, then returns the payloads of everything delivered to the page so far,
  // not just what is new. Tests therefore look at the last one. Events aren't filtered by name;
  // nubo:media is the one the page listens to.
  std::vector<Json> media_events() {
    host.drain();
    std::vector<Json> out;
    for (auto& d : host.backend().deliveries(*host.backend().find("nubo")))
      out.push_back(d.payload);
    return out;
  }
};

// The event, current_media and media_players must tell the same story about one player: its id
// "vlc" appears to the page under the label "VLC".
TEST_F(MediaGlue, ChangesReachThePageAndTheCommandsAnswerFromTheHandle) {
  start({});
  // The watcher reports in its own time, so the test waits for the first event before reading it.
  ASSERT_TRUE(eventually([&] { return !media_events().empty(); }));
  Json shown = media_events().back();
  EXPECT_EQ(shown["title"], "Song");
  EXPECT_EQ(shown["app"], "VLC");
  EXPECT_EQ(tovalo::current_media(host.app()), shown);
  EXPECT_EQ(tovalo::media_players(host.app()), Json::parse(R"([{"id":"vlc","label":"VLC"}])"));

  tovalo::media_command(host.app(), *tovalo::media_action_of("next"));
  EXPECT_TRUE(eventually([&] { return vlc->transport_calls().size() == 1; }));
  // Action names are case-sensitive: "next" above is known, "Next" isn't.
  EXPECT_EQ(tovalo::media_action_of("Next"), std::nullopt);
}

// Starts with the only player ignored, so it is listed but not shown. The test then lifts the
// ignore and finally switches media off, running the hooks by hand with a changed record.
TEST_F(MediaGlue, ApplyingSettingsReplacesTheIgnoredPlayersAndResendsWhatPlays) {
  start({"vlc"});
  auto& store = host.app().state<tovalo::SettingsStore>();
  // The list is asked for before the watcher publishes what it found.
  const Json vlc_only = Json::parse(R"([{"id":"vlc","label":"VLC"}])");
  ASSERT_TRUE(eventually([&] { return tovalo::media_players(host.app()) == vlc_only; }));
  EXPECT_TRUE(tovalo::current_media(host.app()).is_null());  // the only player is ignored

  // The watcher's two steps, as apply_settings runs them with the new record.
  tovalo::Settings next = settings;
  next.media.ignored_players = {};
  // The track never changes here, so media can only appear because the hooks replace the ignored
  // list and make the watcher look again.
  for (auto& [step, hook] : store.apply_steps()) ASSERT_TRUE(hook(host.app(), next));
  ASSERT_TRUE(eventually([&] { return tovalo::current_media(host.app()).is_object(); }));
  // The refresh's own nubo:media must be out before the next step, or it could land after it.
  ASSERT_TRUE(eventually([&] {
    auto events = media_events();
    return !events.empty() && events.back().is_object();
  }));

  next.media.enabled = false;
  // Only the now_playing step runs this time, which shows that it clears the page's media without
  // help from the other steps.
  for (auto& [step, hook] : store.apply_steps())
    if (step == tovalo::ApplyStep::now_playing) {
      ASSERT_TRUE(hook(host.app(), next));
    }
  // Read without waiting for the watcher: the null must already be on its way when the hook
  // returns.
  EXPECT_TRUE(media_events().back().is_null());
}

// The same commands as a page calls them, by name and with JSON arguments, including the error a
// page gets when it asks too early.
TEST_F(MediaGlue, ThePagesReachTheBodiesThroughTheDispatcher) {
  auto early = host.call("nubo", "current_media");  // before the watcher is registered
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error(), framework::registry_error("current_media", "media"));

  start({});
  ASSERT_TRUE(eventually([&] { return !media_events().empty(); }));
  auto now = host.call("nubo", "current_media");
  ASSERT_TRUE(now) << now.error();
  EXPECT_EQ((*now)["title"], "Song");
  auto players = host.call("nubo", "media_players");
  ASSERT_TRUE(players) << players.error();
  EXPECT_EQ(players->dump(), R"([{"id":"vlc","label":"VLC"}])");

  // An action travels as an object keyed by its name, here with null as its value. Success is
  // answered with null.
  auto sent = host.call("nubo", "media_command", {{"action", {{"previous", nullptr}}}});
  ASSERT_TRUE(sent) << sent.error();
  EXPECT_TRUE(sent->is_null());
  EXPECT_FALSE(host.call("nubo", "media_command", {{"action", "Next"}}));
  EXPECT_TRUE(eventually([&] { return vlc->transport_calls().size() == 1; }));
  // Exactly one call, so the refused "Next" never reached the player.
  EXPECT_EQ(vlc->transport_calls(), std::vector<std::string>{"Previous"});
}

}  // namespace
