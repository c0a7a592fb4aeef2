// The notification watcher against real senders on a private session bus: notify-send and a
// notification server of the test's own, the sender's desktop entry and icon, hostile calls,
// and a bus that refuses monitoring.

#include "watchers/notifications.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "app/desktop.hpp"
#include "dbus_peers.hpp"
#include "platform/linux/gio_notifications.hpp"
#include "platform/linux/monotonic_clock.hpp"
#include "program_output.hpp"
#include "settings/recent_apps.hpp"
#include "settings/store.hpp"
#include "watchers/notify.hpp"

namespace {

using tovalo::testing::program_output;

using framework::Json;
using namespace tovalo::testing;

// Owns org.freedesktop.Notifications so that senders get their answer, as on a desktop.
class TestNotificationServer : public PeerConnection {
 public:
  explicit TestNotificationServer(const std::string& address) : PeerConnection(address) {
    on_thread([&] {
      node_ = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
      g_dbus_connection_register_object(
          connection(), "/org/freedesktop/Notifications",
          g_dbus_node_info_lookup_interface(node_, "org.freedesktop.Notifications"), &kVtable, this,
          nullptr, nullptr);
    });
    own_name("org.freedesktop.Notifications");
  }
  ~TestNotificationServer() override {
    stop();
    g_dbus_node_info_unref(node_);
  }

  // Sends a Notify call of any size, as a sender other than notify-send would.
  void notify(const std::string& app, const std::string& summary, const std::string& body) {
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE_VARDICT);
    GVariant* reply = g_dbus_connection_call_sync(
        connection(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.Notifications", "Notify",
        g_variant_new("(susssasa{sv}i)", app.c_str(), 0u, "", summary.c_str(), body.c_str(),
                      nullptr, &hints, -1),
        nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
  }

 private:
  static constexpr const char* kIntrospection = R"(
<node><interface name="org.freedesktop.Notifications">
  <method name="Notify">
    <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
  </method>
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="GetServerInformation">
    <arg type="s" direction="out"/><arg type="s" direction="out"/>
    <arg type="s" direction="out"/><arg type="s" direction="out"/>
  </method>
  <method name="CloseNotification"><arg type="u" direction="in"/></method>
</interface></node>)";

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                      const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                      gpointer self) {
    auto* server = static_cast<TestNotificationServer*>(self);
    std::string m = method;
    if (m == "Notify") {
      // As a desktop's server does: a replacement keeps the id it replaces.
      guint32 replaces = 0;
      g_variant_get_child(parameters, 1, "u", &replaces);
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(u)", replaces != 0 ? replaces : ++server->last_id_));
    } else if (m == "GetCapabilities") {
      const gchar* caps[] = {"body", "body-markup", nullptr};
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
    } else if (m == "GetServerInformation") {
      g_dbus_method_invocation_return_value(invocation,
                                            g_variant_new("(ssss)", "test", "tovalo", "1", "1.2"));
    } else {
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }
  static constexpr GDBusInterfaceVTable kVtable = {on_call, nullptr, nullptr, {}};

  GDBusNodeInfo* node_ = nullptr;
  uint32_t last_id_ = 0;
};

struct DataDirs {
  fs::path root = make_temp_dir("xdg");
  DataDirs() {
    write_file(root / "applications/tovalo-test-chat.desktop",
               "[Desktop Entry]\nType=Application\nName=Test Chat\nIcon=tovalo-test-chat\n"
               "Exec=/bin/false\n");
    write_file(root / "icons/hicolor/64x64/apps/tovalo-test-chat.png", tiny_png());
    // A theme icon, found through the theme's index; a folder of the index that leads out of
    // the theme is passed over.
    write_file(root / "icons/Adwaita/index.theme",
               "[Icon Theme]\nName=Adwaita\nDirectories=../../outside,16x16/status,96x96/status\n"
               "[../../outside]\nSize=96\n[16x16/status]\nSize=16\n[96x96/status]\nSize=96\n");
    write_file(root / "icons/Adwaita/96x96/status/dialog-information.png", tiny_png());
    write_file(root / "outside/dialog-outside.png", tiny_png());
    setenv("XDG_DATA_HOME", (root / "home").c_str(), 1);
    setenv("XDG_DATA_DIRS", root.c_str(), 1);
  }
};

// Set once for the binary: the watchers of earlier tests still run and read these variables.
const DataDirs& data_dirs() {
  static const DataDirs* dirs = new DataDirs();
  return *dirs;
}

bool titled(const Json& p, const std::string& title) { return p["title"] == title; }

// The watcher polls faster than in the program, so that the tests wait less.
std::shared_ptr<tovalo::platform::Clock> clock() {
  return std::make_shared<tovalo::platform::MonotonicClock>();
}

tovalo::notify::PollerOptions quick() {
  tovalo::notify::PollerOptions options;
  options.pause = std::chrono::milliseconds(50);
  return options;
}

// Until the monitor is in place, notifications pass unseen; one that shows proves it is.
bool watching(ListeningApp& app) {
  int n = 0;
  return eventually([&] {
    std::string title = "warm-up " + std::to_string(++n);
    return run_program({"notify-send", "-a", "Warmup", title, ""}) == 0 &&
           app.wait_for(
               "nubo:notification", [&](const Json& p) { return titled(p, title); },
               std::chrono::seconds(1));
  });
}

TEST(NotificationWatcher, MirrorsNotificationsAndRecordsBlockedAppsWithoutShowingThem) {
  const auto& bus = session_bus();
  data_dirs();
  TestNotificationServer server(bus.address());
  auto data = make_temp_dir("data");
  tovalo::Settings settings = tovalo::default_settings();
  settings.notifications.blocked_apps = {"Blocked"};
  ListeningApp app({"nubo:notification"}, [&](framework::Builder& b) {
    b.manage(std::make_shared<tovalo::SettingsStore>(data / "settings.json", settings));
    b.manage(
        std::make_shared<tovalo::RecentApps>(data / "seen-apps.json", std::vector<std::string>{}));
  });
  ASSERT_TRUE(tovalo::start_notification_watcher(app.app(), tovalo::linux_notification_listener(),
                                                 clock(), quick()));
  ASSERT_TRUE(watching(app));

  ASSERT_EQ(run_program({"notify-send", "-a", "Slack", "Hi", "<b>there</b> &amp; you"}), 0);
  auto slack = app.wait_for("nubo:notification", [](const Json& p) { return titled(p, "Hi"); });
  ASSERT_TRUE(slack);
  EXPECT_EQ((*slack)["app"], "Slack");
  EXPECT_EQ((*slack)["body"], "there & you");
  EXPECT_TRUE((*slack)["icon"].is_null());
  EXPECT_EQ((*slack)["id"].get<std::string>().rfind("os-", 0), 0u);

  // The sender's desktop entry names the app and gives its icon.
  ASSERT_EQ(run_program({"notify-send", "-a", "chat", "-h", "string:desktop-entry:tovalo-test-chat",
                         "From the entry", "line one\nline two"}),
            0);
  auto chat =
      app.wait_for("nubo:notification", [](const Json& p) { return titled(p, "From the entry"); });
  ASSERT_TRUE(chat);
  EXPECT_EQ((*chat)["app"], "Test Chat");
  EXPECT_EQ((*chat)["body"], "line one line two");
  EXPECT_EQ((*chat)["icon"].get<std::string>().rfind("data:image/png;base64,iVBORw0KGgo", 0), 0u);

  // Icon names of the theme are looked up in it, not drawn as a letter tile.
  auto notify_with_icon = [](const char* app_name, const char* icon, const char* title) {
    return run_program({"gdbus", "call", "--session", "--dest", "org.freedesktop.Notifications",
                        "--object-path", "/org/freedesktop/Notifications", "--method",
                        "org.freedesktop.Notifications.Notify", app_name, "0", icon, title, "x",
                        "[]", "{}", "5000"});
  };
  ASSERT_EQ(notify_with_icon("Themed", "dialog-information", "Themed"), 0);
  ASSERT_EQ(notify_with_icon("Outside", "dialog-outside", "Outside"), 0);
  auto themed =
      app.wait_for("nubo:notification", [](const Json& p) { return titled(p, "Themed"); });
  ASSERT_TRUE(themed);
  EXPECT_EQ((*themed)["icon"].get<std::string>().rfind("data:image/png;base64,iVBORw0KGgo", 0), 0u);
  auto outside =
      app.wait_for("nubo:notification", [](const Json& p) { return titled(p, "Outside"); });
  ASSERT_TRUE(outside);
  EXPECT_TRUE((*outside)["icon"].is_null());

  ASSERT_EQ(run_program({"notify-send", "-a", " blocked ", "Hidden", "x"}), 0);
  ASSERT_EQ(run_program({"notify-send", "-a", "Slack", "After", "x"}), 0);
  ASSERT_TRUE(app.wait_for("nubo:notification", [](const Json& p) { return titled(p, "After"); }));
  for (auto& p : app.payloads("nubo:notification")) EXPECT_NE(p["title"], "Hidden");
  auto recent = app.app().state<tovalo::RecentApps>().names();
  EXPECT_EQ(recent, (std::vector<std::string>{"Slack", "blocked", "Outside", "Themed", "Test Chat",
                                              "Warmup"}));
  fs::remove_all(data);
}

// A sender's update of its notification, by id or by the synchronous hint of volume and
// brightness pop-ups, reaches the page with the id of the card it updates.
TEST(NotificationWatcher, AnUpdateKeepsTheIdOfTheCardItReplaces) {
  const auto& bus = session_bus();
  data_dirs();
  TestNotificationServer server(bus.address());
  ListeningApp app({"nubo:notification"});
  ASSERT_TRUE(tovalo::start_notification_watcher(app.app(), tovalo::linux_notification_listener(),
                                                 clock(), quick()));
  ASSERT_TRUE(watching(app));
  auto shown = [&](const std::string& title, const std::string& body) {
    auto p = app.wait_for("nubo:notification",
                          [&](const Json& n) { return titled(n, title) && n["body"] == body; });
    return p ? (*p)["id"].get<std::string>() : std::string();
  };

  const std::string server_id = program_output("notify-send -p -a Files Copying 10%");
  ASSERT_FALSE(server_id.empty());
  const std::string copying = shown("Copying", "10%");
  ASSERT_FALSE(copying.empty());
  ASSERT_EQ(run_program({"notify-send", "-r", server_id, "-a", "Files", "Copying", "90%"}), 0);
  EXPECT_EQ(shown("Copying", "90%"), copying);

  const std::vector<std::string> volume = {"notify-send", "-a", "Volume", "-h",
                                           "string:x-canonical-private-synchronous:volume"};
  auto volume_at = [&](const char* level) {
    auto argv = volume;
    argv.push_back("Volume");
    argv.push_back(level);
    return run_program(argv);
  };
  ASSERT_EQ(volume_at("40%"), 0);
  const std::string first = shown("Volume", "40%");
  ASSERT_FALSE(first.empty());
  ASSERT_EQ(volume_at("60%"), 0);
  EXPECT_EQ(shown("Volume", "60%"), first);

  // Anything else is a card of its own, also a replaces_id the server never gave.
  ASSERT_EQ(run_program({"notify-send", "-a", "Files", "Copying", "again"}), 0);
  ASSERT_EQ(run_program({"notify-send", "-r", "9999", "-a", "Files", "Stray", "x"}), 0);
  const std::string again = shown("Copying", "again"), stray = shown("Stray", "x");
  EXPECT_NE(again, copying);
  EXPECT_NE(stray, copying);
  EXPECT_NE(stray, first);
}

// With the program's own timings the thread sleeps until the monitor sees a call, so a
// notification shows at once, and a burst wider than the probe's window comes through whole,
// in order, without waiting for the next full read.
TEST(NotificationWatcher, NotificationsWakeTheWatcherAndABurstComesThroughInOrder) {
  const auto& bus = session_bus();
  data_dirs();
  TestNotificationServer server(bus.address());
  ListeningApp app({"nubo:notification"});
  ASSERT_TRUE(tovalo::start_notification_watcher(app.app(), tovalo::linux_notification_listener(),
                                                 clock(), tovalo::notify::PollerOptions{}));
  ASSERT_TRUE(watching(app));
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < 13; ++i) server.notify("Burst", "burst " + std::to_string(i), "");
  ASSERT_TRUE(
      app.wait_for("nubo:notification", [](const Json& p) { return titled(p, "burst 12"); }));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  std::vector<std::string> titles;
  for (auto& p : app.payloads("nubo:notification"))
    if (p["app"] == "Burst") titles.push_back(p["title"]);
  ASSERT_EQ(titles.size(), 13u);
  for (int i = 0; i < 13; ++i) EXPECT_EQ(titles[i], "burst " + std::to_string(i));
}

TEST(NotificationWatcher, HostileSendersGetTheFallbackAndNothingOutsideIsRead) {
  const auto& bus = session_bus();
  const DataDirs& dirs = data_dirs();
  TestNotificationServer server(bus.address());
  write_file(dirs.root / "fake.png", "text named like an image\n");
  auto data = make_temp_dir("data");
  const auto seen_apps = data / "seen-apps.json";
  ListeningApp app({"nubo:notification"}, [&](framework::Builder& b) {
    b.manage(std::make_shared<tovalo::RecentApps>(seen_apps, std::vector<std::string>{}));
  });
  ASSERT_TRUE(tovalo::start_notification_watcher(app.app(), tovalo::linux_notification_listener(),
                                                 clock(), quick()));
  ASSERT_TRUE(watching(app));

  const struct {
    const char* title;
    std::vector<std::string> options;
  } kIcons[] = {
      {"traversal name", {"-i", "../../etc/shadow"}},
      {"absolute path", {"-i", "/etc/shadow"}},
      {"file uri", {"-i", "file:///etc/shadow"}},
      {"entry traversal", {"-h", "string:desktop-entry:../../../etc/passwd"}},
      {"image named file that isn't one", {"-i", (dirs.root / "fake.png").string()}},
  };
  for (const auto& c : kIcons) {
    SCOPED_TRACE(c.title);
    std::vector<std::string> argv = {"notify-send", "-a", "Evil"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.push_back(c.title);
    argv.push_back("body");
    ASSERT_EQ(run_program(argv), 0);
    auto shown =
        app.wait_for("nubo:notification", [&](const Json& p) { return titled(p, c.title); });
    ASSERT_TRUE(shown);
    EXPECT_EQ((*shown)["app"], "Evil");
    EXPECT_TRUE((*shown)["icon"].is_null());
  }

  // Megabytes of body reach the page cut to what a card shows, at a whole character; invalid
  // UTF-8 never gets past the bus, and the watcher goes on.
  server.notify("Big", "big one", "\xC3\xA9" + std::string(3 * 1024 * 1024, 'x') + "  <b>end</b>");
  auto big = app.wait_for("nubo:notification", [](const Json& p) { return titled(p, "big one"); });
  ASSERT_TRUE(big);
  const std::string body = (*big)["body"];
  EXPECT_LE(body.size(), 4096u);
  EXPECT_GT(body.size(), 4000u);
  EXPECT_TRUE(body.starts_with("\xC3\xA9xxx"));
  EXPECT_TRUE(body.ends_with("x\u2026"));
  server.notify("Long title", std::string(100000, 't'), "");
  ASSERT_TRUE(app.wait_for("nubo:notification", [](const Json& p) {
    return p["app"] == "Long title" && p["title"].get<std::string>().size() <= 4096;
  }));

  // Huge app names from many senders: each is cut, and seen-apps.json keeps only the newest.
  for (int i = 0; i < 60; ++i)
    server.notify(std::to_string(i) + std::string(100000, 'n'), "named " + std::to_string(i), "");
  auto last =
      app.wait_for("nubo:notification", [](const Json& p) { return titled(p, "named 59"); });
  ASSERT_TRUE(last);
  EXPECT_EQ((*last)["app"].get<std::string>().size(), 256u);
  auto recent = app.app().state<tovalo::RecentApps>().names();
  EXPECT_EQ(recent.size(), tovalo::kMaxRecentApps);
  for (const auto& name : recent) EXPECT_LE(name.size(), tovalo::kMaxAppNameBytes);
  EXPECT_LT(fs::file_size(seen_apps), 40u * 260 + 2);
  run_program({"notify-send", "-a", "Bad\xFF\xFE", "bad \xC3\x28 text", "\xED\xA0\x80"});
  ASSERT_EQ(run_program({"notify-send", "-a", "W", "still here", ""}), 0);
  ASSERT_TRUE(
      app.wait_for("nubo:notification", [](const Json& p) { return titled(p, "still here"); }));
  for (auto& p : app.payloads("nubo:notification")) {
    // Whatever arrived is valid text.
    EXPECT_NO_THROW(p.dump());
  }
  fs::remove_all(data);
}

TEST(NotificationWatcher, ABusThatRefusesMonitoringGivesOneNotice) {
  auto dir = make_temp_dir("bus");
  write_file(dir / "deny.conf",
             R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=)" +
                 dir.string() + R"(</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
    <deny send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Monitoring"/>
  </policy>
</busconfig>
)");
  PrivateBus denying((dir / "deny.conf").string());
  ListeningApp app({"nubo:notification"});
  std::string address = denying.address();
  // The program's listener, on the refusing bus.
  auto listener =
      [address]() -> tl::expected<std::shared_ptr<tovalo::platform::UserNotificationListener>,
                                  tovalo::platform::OsError> {
    auto got = tovalo::platform::GioNotificationListener::current(address);
    if (!got) return tl::unexpected(got.error());
    return *got;
  };
  ASSERT_TRUE(tovalo::start_notification_watcher(app.app(), listener, clock(), quick()));
  auto notice = app.wait_for(
      "nubo:notification", [](const Json& p) { return p["title"] == "Notifications unavailable"; });
  ASSERT_TRUE(notice);
  EXPECT_EQ((*notice)["app"], "Tovalo");
  EXPECT_EQ(
      (*notice)["body"],
      "notification access is denied (Settings \u203A Privacy & security \u203A Notifications)");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(app.payloads("nubo:notification").size(), 1u);
  fs::remove_all(dir);
}

}  // namespace

namespace {

// A "bus" that takes the connection and never says a word: the connection is given up within
// its bound, and the watcher reports it instead of hanging its thread for good.
TEST(NotificationWatcher, ABusThatNeverAnswersIsGivenUpInTime) {
  auto dir = make_temp_dir("silent-bus");
  SilentBus bus(dir / "bus");

  const auto started = std::chrono::steady_clock::now();
  auto got = tovalo::platform::GioNotificationListener::current(bus.address());
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "the session bus did not answer in time");
  EXPECT_LT(took, std::chrono::seconds(8));
  fs::remove_all(dir);
}

}  // namespace
