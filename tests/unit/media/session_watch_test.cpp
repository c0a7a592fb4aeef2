// The media thread's work over made-up sessions: the choice of session, the snapshot and its
// artwork memo, the handlers that follow the chosen session, transport actions and the loop.

#include "media/session_watch.hpp"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

#include "eventually.hpp"
#include "fake_media_sessions.hpp"
#include "media/session_choice.hpp"
#include "media/watcher.hpp"

namespace {

using namespace tovalo::media;
using tovalo::platform::FakeImage;
using tovalo::platform::FakeMediaSession;
using tovalo::platform::FakeMediaSessionManager;
using tovalo::platform::OsError;
using tovalo::platform::PlaybackStatus;

// Gives n bytes that start with as much of the eight-byte PNG signature as fits, then zeros. The
// min keeps the copy inside a shorter vector: png_bytes(3) is 89 50 4E, which is "iVBO" in base64,
// the text the artwork tests look for.
std::vector<uint8_t> png_bytes(size_t n) {
  std::vector<uint8_t> bytes(n, 0);
  const uint8_t magic[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::copy(magic, magic + std::min(n, sizeof magic), bytes.begin());
  return bytes;
}

// The identity tells session objects apart, while the id names the source app and may be missing.
// The default title and artist are the same for all, so two sessions made without them look like
// the same track. The shared pointer lets a test change a session that the watch already holds.
std::shared_ptr<FakeMediaSession> session(std::string identity, std::optional<std::string> id,
                                          PlaybackStatus status, std::string title = "Song",
                                          std::string artist = "Band") {
  auto s = std::make_shared<FakeMediaSession>(std::move(identity));
  s->set_source_id(std::move(id));
  s->set_status(status);
  s->set_track(std::move(title), std::move(artist));
  return s;
}

class SessionWatchTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakeMediaSessionManager> manager = std::make_shared<FakeMediaSessionManager>();
  std::shared_ptr<MediaShared> shared = std::make_shared<MediaShared>();
  std::vector<std::optional<MediaSnapshot>> changes;
  std::vector<std::string> diagnostics;
  int wakes = 0;
  // Declared last, so the manager, the shared state and the recorders its callbacks write to exist
  // before it and outlive it. Nothing here runs on a second thread: refresh and handle are called
  // directly, and their effects can be read as soon as they return.
  SessionWatch watch{manager, shared,
                     [this](const std::optional<MediaSnapshot>& s) { changes.push_back(s); },
                     std::make_shared<const std::function<void()>>([this] { ++wakes; }),
                     [this](std::string_view line) { diagnostics.emplace_back(line); }};

  void ignore(std::set<std::string> ids) {
    std::lock_guard lock(shared->mutex);
    shared->ignored = std::move(ids);
  }
  // Copies the value out under the lock, so the result stays as it was when a later refresh stores
  // another.
  std::optional<MediaSnapshot> current() {
    std::lock_guard lock(shared->mutex);
    return shared->current;
  }
  std::vector<Player> players() {
    std::lock_guard lock(shared->mutex);
    return shared->players;
  }
};

TEST(ChooseSession, PrefersPlayingThenCurrentThenFirstAndSkipsIgnored) {
  using Kind = SessionChoice::Kind;
  using Ids = std::vector<std::optional<std::string>>;
  // has_current is separate from current_id because a current session may have no id. A want of {}
  // is the default choice, meaning no session. In the fourth case "b" is the playing and the
  // current session but is ignored, so the choice falls to "a" at index 0.
  const struct {
    const char* name;
    Ids ids;
    std::vector<bool> playing;
    std::set<std::string> ignored;
    bool has_current;
    std::optional<std::string> current_id;
    SessionChoice want;
  } kCases[] = {
      {"no session", {}, {}, {}, false, {}, {}},
      {"the playing one over a paused current",
       {"a", "b"},
       {false, true},
       {},
       true,
       "a",
       {Kind::listed, 1}},
      {"only playing session ignored: current",
       {"a", "b"},
       {false, true},
       {"b"},
       true,
       "a",
       {Kind::current, 0}},
      {"only playing and current ignored: first other",
       {"a", "b", "c"},
       {false, true, false},
       {"b"},
       true,
       "b",
       {Kind::listed, 0}},
      {"a session without an id is never ignored",
       {std::nullopt, "b"},
       {true, true},
       {"b"},
       false,
       {},
       {Kind::listed, 0}},
      {"everything ignored", {"a"}, {true}, {"a"}, false, {}, {}},
      {"ignored ids match exactly",
       {"vlc"},
       {false},
       {"VLC", " vlc"},
       false,
       {},
       {Kind::listed, 0}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Records which sessions were asked whether they play, so that the loop at the end can show
    // that an ignored one is never asked.
    std::vector<size_t> asked;
    auto playing = [&](size_t i) {
      asked.push_back(i);
      return bool(c.playing[i]);
    };
    EXPECT_EQ(choose_session(c.ids, c.ignored, playing, c.has_current, c.current_id), c.want);
    for (size_t i : asked) EXPECT_FALSE(c.ids[i] && c.ignored.count(*c.ids[i]));
  }
}

TEST_F(SessionWatchTest, NoSessionStoresNothingAndCallsNobody) {
  watch.refresh();
  EXPECT_TRUE(players().empty());
  EXPECT_EQ(current(), std::nullopt);
  // The stored snapshot was empty before and still is, so there is no change to report.
  EXPECT_TRUE(changes.empty());
}

TEST_F(SessionWatchTest, StoresPlayersAndTheChosenSnapshotOnChangesOnly) {
  auto paused = session("p", "spotify.exe", PlaybackStatus::Paused, "Old", "A");
  auto playing = session("q", "C:\\vlc.exe", PlaybackStatus::Playing, "New", "B");
  auto anonymous = session("r", std::nullopt, PlaybackStatus::Paused);
  // The list holds a null entry and a session without an id. Both must be passed over when the
  // players are collected, and neither may stop the sessions after them from being seen.
  manager->set_sessions(
      {paused, nullptr, playing, anonymous, session("s", "vlc", PlaybackStatus::Stopped)});
  // The current session is paused, so the playing one from the list must win over it.
  manager->set_current(paused);

  watch.refresh();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0], (MediaSnapshot{"New", "B", "C:\\vlc.exe", std::nullopt, true}));
  // The stored list is in order of id, not of label: "C:\\vlc.exe", "spotify.exe", "vlc" by byte
  // value. Sorting by label is the work of player_list.
  EXPECT_EQ(players(), (std::vector<Player>{
                           {"C:\\vlc.exe", "VLC"}, {"spotify.exe", "Spotify"}, {"vlc", "VLC"}}));

  watch.refresh();  // nothing changed
  EXPECT_EQ(changes.size(), 1u);

  playing->set_source_id("C:\\other\\vlc.exe");  // the same media from another app is a change
  watch.refresh();
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[1]->app, "C:\\other\\vlc.exe");
}

TEST_F(SessionWatchTest, StatesWithoutMediaAndEmptyTitlesGiveNoSnapshotSilently) {
  for (auto status : {PlaybackStatus::Stopped, PlaybackStatus::Opened, PlaybackStatus::Closed}) {
    // Each round starts from a playing session with a snapshot, so the empty result after the
    // status change is a real loss and not left over from the round before.
    auto s = session("a", "vlc", PlaybackStatus::Playing);
    manager->set_sessions({s});
    watch.refresh();
    ASSERT_TRUE(current());
    s->set_status(status);
    watch.refresh();
    EXPECT_EQ(current(), std::nullopt);
    EXPECT_EQ(players().size(), 1u);  // the player list is kept
  }
  auto untitled = session("b", "vlc", PlaybackStatus::Playing, "", "Band");
  manager->set_sessions({untitled});
  watch.refresh();
  EXPECT_EQ(current(), std::nullopt);
  auto unreadable = session("c", "vlc", PlaybackStatus::Changing);
  // A status that can't be read counts as no media, and unlike a failed read of the properties it
  // writes no diagnostic.
  unreadable->set_status(std::nullopt);
  manager->set_sessions({unreadable});
  watch.refresh();
  EXPECT_EQ(current(), std::nullopt);
  EXPECT_TRUE(diagnostics.empty());
}

TEST_F(SessionWatchTest, AReadFailureEmptiesThePlayersUntilTheNextGoodRefresh) {
  auto s = session("a", "spotify", PlaybackStatus::Changing);
  manager->set_sessions({s});
  watch.refresh();
  // Changing still counts as a state with media, so there is a snapshot, but it isn't reported as
  // playing.
  EXPECT_EQ(current()->playing, false);
  // The message ends in a line break, which must be trimmed so that the diagnostic stays one line
  // with the code in hex behind it.
  s->fail_properties(OsError{"The object has been closed.\r\n", 0x80000013});
  watch.refresh();
  EXPECT_EQ(diagnostics,
            std::vector<std::string>{
                "tovalo-media: read failed: The object has been closed. (0x80000013)"});
  // Both the list and the snapshot are dropped, so nothing stale stays visible while reads fail.
  EXPECT_TRUE(players().empty());
  EXPECT_EQ(current(), std::nullopt);
  s->fail_properties(std::nullopt);
  watch.refresh();
  EXPECT_EQ(players().size(), 1u);
  EXPECT_TRUE(current());
}

// The player's own name wins over any guess from its id; without one, the id is made readable.
TEST_F(SessionWatchTest, PlayersAreNamedByTheirOwnNameFirst) {
  auto flatpak = session("f", "com.spotify.Client", PlaybackStatus::Playing);
  flatpak->set_display_name("Spotify");
  auto chromium = session("c", "chromium", PlaybackStatus::Paused);
  chromium->set_display_name("Chromium");
  auto bare = session("b", "org.example.Radio", PlaybackStatus::Paused);
  manager->set_sessions({flatpak, chromium, bare});
  watch.refresh();
  EXPECT_EQ(players(), (std::vector<Player>{{"chromium", "Chromium"},
                                            {"com.spotify.Client", "Spotify"},
                                            {"org.example.Radio", "Radio"}}));
  ASSERT_TRUE(current());
  // The snapshot has to carry the player's own name along with the id, since the naming step sees
  // the snapshot and not the session.
  EXPECT_EQ(player_display_name(*current()).app, "Spotify");
}

TEST_F(SessionWatchTest, ArtworkIsReadOncePerTrackOfEachSession) {
  auto a = session("a", "x", PlaybackStatus::Playing);
  a->set_cover(FakeImage{png_bytes(3), "image/jpeg"});
  manager->set_sessions({a});
  watch.refresh();
  watch.refresh();
  // The second refresh takes the artwork from the memo, so the cover is read once for two
  // refreshes.
  EXPECT_EQ(a->cover_reads(), 1);
  // The declared type is kept even though the bytes start like a PNG.
  EXPECT_EQ(current()->artwork, "data:image/jpeg;base64,iVBO");

  // Another player of the same title and artist shows its own artwork, or none.
  auto b = session("b", "y", PlaybackStatus::Playing);
  // The title and artist are the same as before, so a memo keyed on those alone would show the
  // first player's cover here.
  manager->set_sessions({b});
  watch.refresh();
  EXPECT_EQ(current()->artwork, std::nullopt);

  // A cover that comes after the title (as browsers send it) is shown once it is there.
  b->set_cover(FakeImage{png_bytes(6), "image/png"});
  watch.refresh();
  EXPECT_EQ(current()->artwork, "data:image/png;base64,iVBORw0K");
  watch.refresh();
  // The refresh that found no cover must not be remembered as a final answer, or the later cover
  // would never show. Once it has been read, the memo holds again.
  EXPECT_EQ(b->cover_reads(), 1);
  EXPECT_EQ(a->cover_reads(), 1);
}

TEST_F(SessionWatchTest, ArtworkOutsideTheLimitsIsNoneAndNotReadAgain) {
  // The third value of a cover is the size it claims, the fourth makes its read fail. The case
  // over the limit claims 4194305 bytes but holds three, so 0 reads shows that it is refused by
  // its claimed size before anything is read. A type that is empty, unreadable or not spelled
  // "image/" in lower case gives way to image/png for these bytes.
  const struct {
    const char* name;
    FakeImage cover;
    std::optional<std::string> want;
    int reads;
  } kCases[] = {
      {"empty", {{}, "image/png"}, std::nullopt, 0},
      {"one byte over 4 MiB", {{1, 2, 3}, "image/png", 4194305}, std::nullopt, 0},
      {"exactly 4 MiB", {png_bytes(3), "image/png", 4194304}, "data:image/png;base64,iVBO", 1},
      {"capital I in the type", {png_bytes(3), "Image/jpeg"}, "data:image/png;base64,iVBO", 1},
      {"empty type", {png_bytes(3), ""}, "data:image/png;base64,iVBO", 1},
      {"unreadable type", {png_bytes(3), std::nullopt}, "data:image/png;base64,iVBO", 1},
      {"other image type kept", {png_bytes(3), "image/webp"}, "data:image/webp;base64,iVBO", 1},
      {"failed read", {png_bytes(3), "image/png", std::nullopt, true}, std::nullopt, 1},
  };
  int n = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Every case reuses the identity "a", so a new title for each keeps the memo of one case from
    // answering for the next.
    auto s = session("a", "x", PlaybackStatus::Playing, "Track " + std::to_string(++n));
    s->set_cover(c.cover);
    manager->set_sessions({s});
    watch.refresh();
    // The second refresh is what tests the memo: the failed read must stay at one read, not be
    // tried on each refresh.
    watch.refresh();
    EXPECT_EQ(current()->artwork, c.want);
    EXPECT_EQ(s->cover_reads(), c.reads);
  }
}

TEST_F(SessionWatchTest, HandlersFollowTheChosenSessionAndActionsGoOnlyThere) {
  watch.handle(MediaAction::Next);  // nothing tracked: dropped silently
  EXPECT_TRUE(diagnostics.empty());

  auto a = session("a", "x", PlaybackStatus::Playing);
  auto b = session("b", "y", PlaybackStatus::Paused);
  manager->set_sessions({a, b});
  watch.refresh();
  // One session carries two handlers while it is tracked, and fire runs both, hence two wakes
  // below.
  EXPECT_EQ(a->handler_count(), 2u);
  a->fire();
  EXPECT_EQ(wakes, 2);  // each handler only wakes the thread

  watch.handle(MediaAction::Next);
  watch.handle(MediaAction::PlayPause);
  EXPECT_EQ(a->transport_calls(), (std::vector<std::string>{"Next", "PlayPause"}));

  // A status change alone moves nothing: the handlers and the target of actions stay with the old
  // session until the next refresh chooses again.
  a->set_status(PlaybackStatus::Paused);
  b->set_status(PlaybackStatus::Playing);
  watch.refresh();
  // The old session must lose its handlers, or its events would go on waking the thread for a
  // player no longer shown.
  EXPECT_EQ(a->handler_count(), 0u);
  EXPECT_EQ(b->handler_count(), 2u);
  b->fail_transport(OsError{"Catastrophic failure", 0x8000FFFF});
  watch.handle(MediaAction::Previous);
  // The call is recorded although it fails. The failure ends in a diagnostic that names the
  // action, with the code in lower-case hex.
  EXPECT_EQ(b->transport_calls(), std::vector<std::string>{"Previous"});
  EXPECT_EQ(diagnostics, std::vector<std::string>{
                             "tovalo-media: Previous failed: Catastrophic failure (0x8000ffff)"});

  manager->set_sessions({});
  watch.refresh();
  // With no session left to choose, the handlers of the last one are taken off as well.
  EXPECT_EQ(b->handler_count(), 0u);
}

TEST_F(SessionWatchTest, AFailedRegistrationTracksNothingButTheSnapshotIsRead) {
  auto a = session("a", "x", PlaybackStatus::Playing);
  // Just one of the two registrations fails, yet the count must be 0: a session is tracked with
  // both handlers or with none.
  a->fail_playback_registration(true);
  manager->set_sessions({a});
  watch.refresh();
  EXPECT_EQ(a->handler_count(), 0u);
  EXPECT_TRUE(current());
  // An untracked session gets no actions, even though its snapshot is the one shown.
  watch.handle(MediaAction::Next);
  EXPECT_TRUE(a->transport_calls().empty());
  a->fail_playback_registration(false);
  watch.refresh();  // tried again
  EXPECT_EQ(a->handler_count(), 2u);
}

// The loop on a thread of the test's own, with a wake that holds no sender, so that dropping
// the test's sender ends it.
TEST(MediaWatchLoop, MergesQueuedCommandsIntoOneRefreshAfterTheActions) {
  auto manager = std::make_shared<FakeMediaSessionManager>();
  auto a = session("a", "x", PlaybackStatus::Playing);
  manager->set_sessions({a});
  auto shared = std::make_shared<MediaShared>();
  auto channel = CommandChannel::make();
  CommandSender sender = std::move(channel.first);
  std::promise<void> second_change;
  int changes = 0;
  int lists_before = 0;
  // Runs on the loop's thread while the test's thread waits on the future, so the plain counters
  // need no lock. The first change fills the queue, the second ends the wait. A third would set
  // the promise again and throw, so the test relies on there being two.
  auto on_change = [&](const std::optional<MediaSnapshot>&) {
    if (++changes == 1) {
      // While the thread is busy here: three refreshes and one action, sent together.
      lists_before = manager->list_calls();
      for (int i = 0; i < 3; ++i) sender.send(Refresh{});
      sender.send(MediaAction::Next);
      // The new title makes the merged refresh produce a second change; without it on_change would
      // not run again and the wait below would not end.
      a->set_track("Next song", "Band");
    } else {
      second_change.set_value();
    }
  };
  auto wake = std::make_shared<const std::function<void()>>([] {});
  WatcherOptions options;
  // An hour keeps the timer from adding a listing of its own, which would break the exact count at
  // the end.
  options.max_wait = std::chrono::hours(1);
  std::thread loop(
      media_watch_loop, std::move(channel.second), on_change, wake, shared,
      [manager]() -> tl::expected<std::shared_ptr<tovalo::platform::MediaSessionManager>, OsError> {
        return manager;
      },
      options);
  sender.send(Refresh{});
  second_change.get_future().wait();
  EXPECT_EQ(a->transport_calls(), std::vector<std::string>{"Next"});
  // Three queued refreshes must cost one listing, with the action taken out of the same batch.
  EXPECT_EQ(manager->list_calls(), lists_before + 1);
  // Drops the last sender. That closes the channel and ends the loop, so it has to come before the
  // join, which would otherwise wait for ever.
  sender = CommandSender();
  loop.join();
}

// Sessions that report every change are read again only after the safety wait; others after
// the short one.
TEST(MediaWatchLoop, ReadsAgainOnATimerOnlyWhenEventsCanBeMissed) {
  for (bool reports : {false, true}) {
    SCOPED_TRACE(reports);
    auto manager = std::make_shared<FakeMediaSessionManager>();
    manager->set_reports_every_change(reports);
    auto channel = CommandChannel::make();
    CommandSender sender = std::move(channel.first);
    WatcherOptions options;
    // 10 ms against an hour: within the 300 ms sleep the short wait can pass many times and the
    // safety wait not once.
    options.max_wait = std::chrono::milliseconds(10);
    options.safety_wait = std::chrono::hours(1);
    std::thread loop(
        media_watch_loop, std::move(channel.second), [](const std::optional<MediaSnapshot>&) {},
        std::make_shared<const std::function<void()>>([] {}), std::make_shared<MediaShared>(),
        [manager]()
            -> tl::expected<std::shared_ptr<tovalo::platform::MediaSessionManager>, OsError> {
          return manager;
        },
        options);
    sender.send(Refresh{});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // One listing is the refresh sent above. In the other case about 30 would fit into the sleep,
    // and asking for more than 3 leaves room for a slow machine.
    if (reports)
      EXPECT_EQ(manager->list_calls(), 1);
    else
      EXPECT_GT(manager->list_calls(), 3);
    sender = CommandSender();
    loop.join();
  }
}

// A read that failed (a player too slow to answer on a busy machine) is tried again soon, by
// itself, though no event comes and the safety re-read is an hour away.
TEST(MediaWatchLoop, AFailedReadIsTriedAgainSoonWithoutAnEvent) {
  auto manager = std::make_shared<FakeMediaSessionManager>();
  manager->set_reports_every_change(true);
  auto a = session("a", "x", PlaybackStatus::Playing, "Slow song");
  // Set before the loop starts, so the very first read fails and the retries have to do the rest.
  a->fail_properties(OsError{"Timeout was reached", 0x18});
  manager->set_sessions({a});
  auto channel = CommandChannel::make();
  CommandSender sender = std::move(channel.first);
  // Guards diagnostics and shown, which the loop's thread writes while the test's thread polls
  // them.
  std::mutex mutex;
  std::vector<std::string> diagnostics;
  std::optional<MediaSnapshot> shown;
  WatcherOptions options;
  // With the safety re-read an hour away, any further read in this test must come from the retry
  // timer, which starts at 20 ms and is capped at 80 ms.
  options.safety_wait = std::chrono::hours(1);
  options.first_retry = std::chrono::milliseconds(20);
  options.retry_cap = std::chrono::milliseconds(80);
  options.diagnostic = [&](std::string_view line) {
    std::lock_guard lock(mutex);
    diagnostics.emplace_back(line);
  };
  std::thread loop(
      media_watch_loop, std::move(channel.second),
      [&](const std::optional<MediaSnapshot>& s) {
        std::lock_guard lock(mutex);
        shown = s;
      },
      std::make_shared<const std::function<void()>>([] {}), std::make_shared<MediaShared>(),
      [manager]() -> tl::expected<std::shared_ptr<tovalo::platform::MediaSessionManager>, OsError> {
        return manager;
      },
      options);
  sender.send(Refresh{});
  // Each failed read writes its own line, even with the same text as the last, so the number of
  // lines is the number of failed reads.
  auto failures = [&] {
    std::lock_guard lock(mutex);
    return diagnostics.size();
  };
  // Tried again and again while it fails, each time further apart.
  EXPECT_TRUE(tovalo::testing::eventually([&] { return failures() >= 3; }))
      << "the failed read was not tried again: " << failures() << " reads";
  a->fail_properties(std::nullopt);
  EXPECT_TRUE(tovalo::testing::eventually([&] {
    std::lock_guard lock(mutex);
    return shown && shown->title == "Slow song";
  })) << "the track never showed once its read succeeded";
  // Once read, the sessions wait for events again.
  const int lists = manager->list_calls();
  // Far longer than the 80 ms cap, so a retry timer still running would show up as another
  // listing.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(manager->list_calls(), lists);
  sender = CommandSender();
  loop.join();
}

// A manager whose listing throws the given faults, one per call, before it answers.
class ThrowingManager final : public tovalo::platform::MediaSessionManager {
 public:
  ThrowingManager(std::shared_ptr<FakeMediaSessionManager> inner,
                  std::vector<std::function<void()>> faults)
      : inner_(std::move(inner)), faults_(std::move(faults)) {}
  tl::expected<std::vector<std::shared_ptr<tovalo::platform::MediaSession>>, OsError> sessions()
      override {
    // The index moves on before the fault is called, so a throw uses it up. Otherwise the first
    // fault would be thrown on every call and the inner manager never reached.
    if (next_ < faults_.size()) faults_[next_++]();
    return inner_->sessions();
  }
  std::shared_ptr<tovalo::platform::MediaSession> current_session() override {
    return inner_->current_session();
  }
  tl::expected<void, OsError> on_sessions_changed(
      tovalo::platform::SessionEventHandler h) override {
    return inner_->on_sessions_changed(std::move(h));
  }
  tl::expected<void, OsError> on_current_session_changed(
      tovalo::platform::SessionEventHandler h) override {
    return inner_->on_current_session_changed(std::move(h));
  }

 private:
  std::shared_ptr<FakeMediaSessionManager> inner_;
  std::vector<std::function<void()>> faults_;
  size_t next_ = 0;
};

// Whatever throws on the thread, even what no standard exception is, is told in one line (once
// while it repeats) and the thread goes on; a manager that can't even be asked for is one line.
TEST(MediaWatchLoop, FaultsOnTheThreadAreToldAndTheThreadGoesOn) {
  auto inner = std::make_shared<FakeMediaSessionManager>();
  inner->set_sessions({session("a", "x", PlaybackStatus::Playing)});
  // The int is no std::exception and must come out as "unknown error". The other two throw the
  // same text in a row, which must give one line.
  auto manager = std::make_shared<ThrowingManager>(
      inner, std::vector<std::function<void()>>{[] { throw 42; },
                                                [] { throw std::runtime_error("bus gone"); },
                                                [] { throw std::runtime_error("bus gone"); }});
  auto channel = CommandChannel::make();
  CommandSender sender = std::move(channel.first);
  std::promise<void> shown;
  std::vector<std::string> lines;
  WatcherOptions options;
  options.max_wait = std::chrono::hours(1);
  // Written on the loop's thread without a lock, which holds because lines is first read after the
  // join.
  options.diagnostic = [&](std::string_view line) { lines.emplace_back(line); };
  std::thread loop(
      media_watch_loop, std::move(channel.second),
      [&](const std::optional<MediaSnapshot>& s) {
        // A promise can be set once. The session never changes after it is shown, so one snapshot
        // is reported.
        if (s) shown.set_value();
      },
      std::make_shared<const std::function<void()>>([] {}), std::make_shared<MediaShared>(),
      [manager]() -> tl::expected<std::shared_ptr<tovalo::platform::MediaSessionManager>, OsError> {
        return manager;
      },
      options);
  for (int i = 0; i < 4; ++i) sender.send(Refresh{});
  // The queued refreshes may merge into fewer rounds: send until the snapshot is shown.
  auto future = shown.get_future();
  // Three rounds are lost to faults and a fourth has to succeed. If the four refreshes merge into
  // fewer rounds, each new one sent here starts another.
  while (future.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
    sender.send(Refresh{});
  sender = CommandSender();
  loop.join();
  // Three faults but two lines: the second "bus gone" repeats the line before it and is left out.
  EXPECT_EQ(lines, (std::vector<std::string>{"tovalo-media: watcher failed: unknown error",
                                             "tovalo-media: watcher failed: bus gone"}));

  lines.clear();
  // Runs on the test's own thread. The temporary channel, and its sender with it, lives until the
  // call is over, so the return comes from the failing factory and not from a closed channel.
  media_watch_loop(
      CommandChannel::make().second, [](const std::optional<MediaSnapshot>&) {},
      std::make_shared<const std::function<void()>>([] {}), std::make_shared<MediaShared>(),
      []() -> tl::expected<std::shared_ptr<tovalo::platform::MediaSessionManager>, OsError> {
        throw std::runtime_error("no bus");
      },
      options);
  EXPECT_EQ(lines, std::vector<std::string>{"tovalo-media: unavailable: no bus"});
}

TEST(MediaWatcher, EndsWithOneLineWhenTheManagerIsUnavailable) {
  std::promise<std::string> line;
  WatcherOptions options;
  // A second line would set the promise again and throw, so this also holds the watcher to a
  // single line.
  options.diagnostic = [&](std::string_view l) { line.set_value(std::string(l)); };
  auto media = start_media_watcher(
      [](const std::optional<MediaSnapshot>&) {},
      []() -> tl::expected<std::shared_ptr<tovalo::platform::MediaSessionManager>, OsError> {
        return tl::unexpected(OsError{"Class not registered", 0x80040154});
      },
      options);
  // Blocks until the watcher's thread has reported, and the text shows that the error's message
  // and code both reach the line.
  EXPECT_EQ(line.get_future().get(),
            "tovalo-media: unavailable: Class not registered (0x80040154)");
  // The handle outlives the thread; what is sent then is lost without a word.
  send_media_action(media, MediaAction::Next);
  // The id is stored as ignored but must not turn up among the known players, which come from
  // sessions that were read.
  set_ignored_players(media, {"vlc"});
  EXPECT_EQ(now_playing_snapshot(media), std::nullopt);
  EXPECT_TRUE(known_players(media).empty());
}

}  // namespace
