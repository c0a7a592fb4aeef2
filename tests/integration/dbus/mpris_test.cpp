// The media watcher against real MPRIS players on a private session bus: what plays reaches
// the page with its artwork, transport commands reach the player, ignored players are passed
// over, and covers that aren't safe images are left out.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include "app/desktop.hpp"
#include "media/data_url.hpp"
#include "test_player.hpp"
#include "watchers/commands.hpp"
#include "watchers/media.hpp"

namespace {

using framework::Json;
using namespace tovalo::testing;

bool titled(const Json& p, const std::string& title) {
  return p.is_object() && p["title"] == title;
}

TEST(MprisWatcher, NowPlayingReachesThePageAndCommandsReachThePlayer) {
  const auto& bus = session_bus();
  ListeningApp app({"nubo:media"});
  auto dir = make_temp_dir("cover");
  write_file(dir / "cover.png", tiny_png());
  // The player's own name comes before any table of known apps.
  TestPlayer player(bus.address(), "tovalotest.instance42", "vlc", "VLC media player");
  ASSERT_TRUE(tovalo::start_media_watcher(app.app(), {}, tovalo::linux_media_sessions()));

  player.play({"Song", "Band", "file://" + (dir / "cover.png").string()});
  auto shown = app.wait_for("nubo:media", [](const Json& p) { return titled(p, "Song"); });
  ASSERT_TRUE(shown);
  EXPECT_EQ((*shown)["artist"], "Band");
  EXPECT_EQ((*shown)["playing"], true);
  EXPECT_EQ((*shown)["app"], "VLC media player");
  EXPECT_EQ((*shown)["artwork"],
            "data:image/png;base64," +
                tovalo::media::base64_encode(std::span(
                    reinterpret_cast<const uint8_t*>(tiny_png().data()), tiny_png().size())));
  EXPECT_EQ(tovalo::current_media(app.app()), *shown);
  EXPECT_EQ(tovalo::media_players(app.app()),
            Json::parse(R"([{"id":"vlc","label":"VLC media player"}])"));

  for (auto action : tovalo::media::kMediaActions) tovalo::media_command(app.app(), action);
  EXPECT_TRUE(eventually([&] { return player.calls().size() >= 3; }));
  EXPECT_EQ(player.calls(), (std::vector<std::string>{"PlayPause", "Next", "Previous"}));

  player.set_status("Paused");
  EXPECT_TRUE(app.wait_for(
      "nubo:media", [](const Json& p) { return titled(p, "Song") && p["playing"] == false; }));
  fs::remove_all(dir);
}

// A player that owns its name and never answers a call: each call to it runs into its bound.
class SilentPlayer : public PeerConnection {
 public:
  SilentPlayer(const std::string& address, const std::string& name) : PeerConnection(address) {
    filter_ = g_dbus_connection_add_filter(
        connection(),
        [](GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) -> GDBusMessage* {
          if (incoming &&
              g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
            g_object_unref(message);
            return nullptr;  // dropped: no reply, no error
          }
          return message;
        },
        nullptr, nullptr);
    own_name("org.mpris.MediaPlayer2." + name);
  }
  ~SilentPlayer() override {
    stop();
    g_dbus_connection_remove_filter(connection(), filter_);
  }

 private:
  guint filter_ = 0;
};

// Twenty players that never answer: the real one still reaches the bar within a few of the
// calls' bounds, and the watcher goes on serving it.
TEST(MprisWatcher, PlayersThatNeverAnswerDoNotHoldUpTheRealOne) {
  const auto& bus = session_bus();
  ListeningApp app({"nubo:media"});
  std::vector<std::unique_ptr<SilentPlayer>> silent;
  for (int i = 0; i < 20; ++i)
    silent.push_back(std::make_unique<SilentPlayer>(bus.address(), "silent" + std::to_string(i)));
  TestPlayer player(bus.address(), "tovalotest.real", "vlc");
  player.play({"Real song", "Band", ""});
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(tovalo::start_media_watcher(app.app(), {}, tovalo::linux_media_sessions()));
  auto shown = app.wait_for(
      "nubo:media", [](const Json& p) { return titled(p, "Real song"); }, std::chrono::seconds(30));
  ASSERT_TRUE(shown);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
  // The next track comes through as promptly.
  const auto next = std::chrono::steady_clock::now();
  player.play({"Second song", "Band", ""});
  EXPECT_TRUE(app.wait_for(
      "nubo:media", [](const Json& p) { return titled(p, "Second song"); },
      std::chrono::seconds(30)));
  EXPECT_LT(std::chrono::steady_clock::now() - next, std::chrono::seconds(5));
}

// The watcher reads the sessions on a timer only as a safety net (half a minute): players
// appearing, starting, stopping and going reach the page through the bus's signals alone.
TEST(MprisWatcher, FollowsPlayersThroughTheirSignals) {
  const auto& bus = session_bus();
  ListeningApp app({"nubo:media"});
  ASSERT_TRUE(tovalo::start_media_watcher(app.app(), {}, tovalo::linux_media_sessions()));
  // Each step waits for a payload that came after the previous step's.
  size_t seen = 0;
  auto shows = [&](const std::string& title, bool playing) {
    return eventually(
        [&] {
          auto payloads = app.payloads("nubo:media");
          for (size_t i = seen; i < payloads.size(); ++i)
            if (titled(payloads[i], title) && payloads[i]["playing"] == playing) {
              seen = i + 1;
              return true;
            }
          return false;
        },
        std::chrono::seconds(8));
  };

  TestPlayer a(bus.address(), "tovalosignala", "tovalo-sig-a");
  auto b = std::make_unique<TestPlayer>(bus.address(), "tovalosignalb", "tovalo-sig-b");
  a.play({"A song", "A", ""});
  ASSERT_TRUE(shows("A song", true));
  b->play({"B song", "B", ""}, "Paused");
  a.set_status("Paused");
  ASSERT_TRUE(shows("A song", false));
  // Only the other player changes: its own signal must bring it to the bar.
  b->set_status("Playing");
  ASSERT_TRUE(shows("B song", true));
  b.reset();
  EXPECT_TRUE(shows("A song", false));
}

TEST(MprisWatcher, AnIgnoredPlayerIsPassedOverButStillListed) {
  const auto& bus = session_bus();
  ListeningApp app({"nubo:media"});
  TestPlayer a(bus.address(), "tovaloa", "tovalo-a");
  TestPlayer b(bus.address(), "tovalob", "tovalo-b");
  a.play({"A song", "A", ""});
  b.play({"B song", "B", ""}, "Paused");
  ASSERT_TRUE(tovalo::start_media_watcher(app.app(), {"tovalo-b"}, tovalo::linux_media_sessions()));
  ASSERT_TRUE(app.wait_for("nubo:media", [](const Json& p) { return titled(p, "A song"); }));

  tovalo::Settings settings = tovalo::default_settings();
  settings.media.ignored_players = {"tovalo-a"};
  tovalo::apply_ignored_players(app.app(), settings);
  auto shown = app.wait_for("nubo:media", [](const Json& p) { return titled(p, "B song"); });
  ASSERT_TRUE(shown);
  EXPECT_EQ((*shown)["playing"], false);
  EXPECT_EQ(tovalo::media_players(app.app()),
            Json::parse(
                R"([{"id":"tovalo-a","label":"Tovalo-a"},{"id":"tovalo-b","label":"Tovalo-b"}])"));

  settings.media.enabled = false;
  tovalo::resend_now_playing(app.app(), settings);
  EXPECT_TRUE(app.wait_for("nubo:media", [](const Json& p) { return p.is_null(); }));
}

TEST(MprisWatcher, CoversThatArentSafeImagesAreLeftOut) {
  const auto& bus = session_bus();
  ListeningApp app({"nubo:media"});
  auto dir = make_temp_dir("hostile");
  {
    // 100 MB that begin like a PNG: refused by its size, never read.
    write_file(dir / "huge.png", tiny_png());
    ASSERT_EQ(truncate((dir / "huge.png").c_str(), 100 * 1024 * 1024), 0);
  }
  write_file(dir / "notes.png", "just text, not an image\n");
  ASSERT_EQ(mkfifo((dir / "pipe.png").c_str(), 0600), 0);  // would block a plain open
  write_file(dir / "ok.png", tiny_png());
  std::string huge_data = "data:image/png;base64," + std::string(6 * 1024 * 1024, 'A');

  TestPlayer player(bus.address(), "tovalohostile", "hostile");
  ASSERT_TRUE(tovalo::start_media_watcher(app.app(), {}, tovalo::linux_media_sessions()));
  const struct {
    const char* title;
    std::string url;
  } kCases[] = {
      {"100 MB", "file://" + (dir / "huge.png").string()},
      {"text", "file://" + (dir / "notes.png").string()},
      {"fifo", "file://" + (dir / "pipe.png").string()},
      {"traversal", "file://" + (dir / "../../etc/shadow").string()},
      {"shadow", "file:///etc/shadow"},
      {"other host", "file://example.org" + (dir / "ok.png").string()},
      {"directory", "file://" + dir.string()},
      {"data text", "data:text/plain;base64,aGVsbG8="},
      {"data too large", huge_data},
      {"other scheme", "ftp://127.0.0.1/cover.png"},
      {"relative", "cover.png"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.title);
    player.play({c.title, "X", c.url});
    auto shown = app.wait_for("nubo:media", [&](const Json& p) { return titled(p, c.title); });
    ASSERT_TRUE(shown) << "the page was never sent the track \"" << c.title << "\" within "
                       << kStateWait.count() << " s";
    EXPECT_TRUE((*shown)["artwork"].is_null());
  }
  // The watcher is unharmed and reads a good cover next.
  player.play({"good", "X", "file://" + (dir / "ok.png").string()});
  auto good = app.wait_for("nubo:media", [](const Json& p) { return titled(p, "good"); });
  ASSERT_TRUE(good);
  EXPECT_TRUE((*good)["artwork"].is_string());
  fs::remove_all(dir);
}

}  // namespace

namespace {

// Serves fixed bodies over HTTP/1.0 on a loopback port, one connection at a time.
class CoverServer {
 public:
  explicit CoverServer(std::map<std::string, std::string> bodies) : bodies_(std::move(bodies)) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    listen(fd_, 8);
    thread_ = std::thread([this] { serve(); });
  }
  ~CoverServer() {
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  void serve() {
    for (;;) {
      int client = accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      std::string request;
      char buf[1024];
      while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = read(client, buf, sizeof buf);
        if (n <= 0) break;
        request.append(buf, static_cast<size_t>(n));
      }
      std::string path = request.substr(4, request.find(' ', 4) - 4);
      auto found = bodies_.find(path);
      std::string reply =
          found == bodies_.end()
              ? "HTTP/1.0 404 Not Found\r\n\r\n"
              : "HTTP/1.0 200 OK\r\nContent-Type: image/png\r\n\r\n" + found->second;
      (void)!write(client, reply.data(), reply.size());
      close(client);
    }
  }
  std::map<std::string, std::string> bodies_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};

TEST(MprisWatcher, RemoteCoversAreFetchedWithinTheLimits) {
  const auto& bus = session_bus();
  ListeningApp app({"nubo:media"});
  CoverServer server({{"/cover.png", tiny_png()},
                      {"/page.png", "<html>not an image</html>"},
                      {"/big.png", tiny_png() + std::string(5 * 1024 * 1024, '\0')}});
  TestPlayer player(bus.address(), "tovaloremote", "remote");
  ASSERT_TRUE(tovalo::start_media_watcher(app.app(), {}, tovalo::linux_media_sessions()));
  const struct {
    const char* title;
    std::string url;
    bool artwork;
  } kCases[] = {
      {"remote cover", server.url("/cover.png"), true},
      {"remote page", server.url("/page.png"), false},
      {"remote 5 MB", server.url("/big.png"), false},
      {"remote missing", server.url("/none.png"), false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.title);
    player.play({c.title, "X", c.url});
    auto shown = app.wait_for("nubo:media", [&](const Json& p) { return titled(p, c.title); });
    ASSERT_TRUE(shown);
    EXPECT_EQ((*shown)["artwork"].is_string(), c.artwork);
  }
}

}  // namespace

namespace {

// Not a test of its own: the body of a player in a process of its own, started by the test
// below through this binary.
TEST(MprisChildPlayer, Serve) {
  const char* name = std::getenv("TOVALO_CHILD_PLAYER");
  if (!name) GTEST_SKIP() << "only the player of PlayersOfOurOwnProcessesAreLeftOut";
  TestPlayer player(std::getenv("DBUS_SESSION_BUS_ADDRESS"), name, name, "Sandboxed");
  player.play({std::string("Sound of ") + name, "", ""});
  for (;;) pause();  // until the test ends it
}

// This binary as the player `name`: a child of the test, as the web view's process is the
// program's; or, through a shell that ends at once, a process of no relation to it.
pid_t spawn_player(const std::string& name, bool unrelated) {
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string env = "TOVALO_CHILD_PLAYER=" + name;
  std::vector<std::string> argv;
  if (unrelated)
    argv = {"/bin/sh", "-c",
            "env \"$1\" \"$0\" --gtest_filter=MprisChildPlayer.Serve "
            ">/dev/null 2>&1 &",
            self, env};
  else
    argv = {"/usr/bin/env", env, self, "--gtest_filter=MprisChildPlayer.Serve"};
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (unrelated) waitpid(pid, nullptr, 0);
  return pid;
}

// The process that owns a bus name, or 0.
pid_t owner_pid(const std::string& name) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return 0;
  GVariant* owner = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "GetConnectionUnixProcessID", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  g_object_unref(bus);
  if (!owner) return 0;
  guint32 pid = 0;
  g_variant_get(owner, "(u)", &pid);
  g_variant_unref(owner);
  return static_cast<pid_t>(pid);
}

// WebKit announces a page's sound (the timer's chime) as a player of the web process, which
// the program starts: a player of our own process tree is neither shown nor listed, while the
// same player in an unrelated process is.
TEST(MprisWatcher, PlayersOfOurOwnProcessesAreLeftOut) {
  session_bus();
  ListeningApp app({"nubo:media"});
  pid_t child = spawn_player("tovalowebprocess", false);
  spawn_player("tovalostranger", true);
  pid_t stranger = 0;
  ASSERT_TRUE(eventually([&] {
    stranger = owner_pid("org.mpris.MediaPlayer2.tovalostranger");
    return stranger > 0 && owner_pid("org.mpris.MediaPlayer2.tovalowebprocess") == child;
  }));
  ASSERT_TRUE(tovalo::start_media_watcher(app.app(), {}, tovalo::linux_media_sessions()));
  EXPECT_TRUE(app.wait_for("nubo:media",
                           [](const Json& p) { return titled(p, "Sound of tovalostranger"); }));
  EXPECT_TRUE(eventually([&] {
    return tovalo::media_players(app.app()) ==
           Json::parse(R"([{"id":"tovalostranger","label":"Sandboxed"}])");
  })) << tovalo::media_players(app.app()).dump();
  for (auto& p : app.payloads("nubo:media")) EXPECT_FALSE(titled(p, "Sound of tovalowebprocess"));
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  kill(stranger, SIGTERM);
}

}  // namespace
