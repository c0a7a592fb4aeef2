// The program as the desktop's notification server, on buses of the test's own: a bare one
// where nothing serves notifications, and one whose bus starts dunst for the first
// notification as desktops do. notify-send and a client of the test's own are the senders.

#include <gtest/gtest.h>

#include "app/desktop.hpp"
#include "dbus_peers.hpp"
#include "platform/linux/gio_notifications.hpp"
#include "platform/linux/monotonic_clock.hpp"
#include "program_output.hpp"
#include "settings/recent_apps.hpp"
#include "settings/store.hpp"
#include "watchers/notification_service.hpp"
#include "watchers/notify.hpp"

namespace {

using tovalo::testing::program_output;

using framework::Json;
using tovalo::platform::NotificationService;
using namespace tovalo::testing;
using Holder = NotificationService::Holder;

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

// A session bus of the test's own; `dunst_on_demand` gives it an activation file for dunst.
struct OwnBus {
  fs::path dir;
  std::unique_ptr<PrivateBus> bus;
  std::string saved_address;

  explicit OwnBus(bool dunst_on_demand) : dir(make_temp_dir("notification-bus")) {
    std::string services;
    if (dunst_on_demand) {
      write_file(dir / "services/dunst.service",
                 "[D-BUS Service]\nName=org.freedesktop.Notifications\n"
                 "Exec=/usr/bin/dunst -config /dev/null\n");
      services = "<servicedir>" + (dir / "services").string() + "</servicedir>";
    }
    write_file(dir / "bus.conf",
               "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
               "<auth>EXTERNAL</auth>" +
                   services +
                   "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                   "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>");
    bus = std::make_unique<PrivateBus>((dir / "bus.conf").string());
    // notify-send finds the bus as a sender on a desktop would.
    if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) saved_address = old;
    setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
  }
  ~OwnBus() {
    if (saved_address.empty())
      unsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
      setenv("DBUS_SESSION_BUS_ADDRESS", saved_address.c_str(), 1);
    bus.reset();
    fs::remove_all(dir);
  }
  const std::string& address() const { return bus->address(); }
};

// A sender of the test's own on the test's thread, which also hears the signals sent to it.
class Client {
 public:
  explicit Client(const std::string& address) : context_(g_main_context_new()) {
    connection_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_main_context_push_thread_default(context_);
    g_dbus_connection_signal_subscribe(
        connection_, nullptr, kName, "NotificationClosed", kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
           GVariant* parameters, gpointer self) {
          guint32 id = 0, reason = 0;
          g_variant_get(parameters, "(uu)", &id, &reason);
          static_cast<Client*>(self)->closed_.emplace_back(id, reason);
        },
        this, nullptr);
    g_main_context_pop_thread_default(context_);
  }
  ~Client() {
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
    g_main_context_unref(context_);
  }

  // The reply, or null with the error's text in `error`.
  GVariant* call(const char* destination, const char* path, const char* interface,
                 const char* method, GVariant* parameters, std::string* error = nullptr) {
    GError* e = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(connection_, destination, path, interface, method, parameters,
                                    nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &e);
    if (e) {
      if (error) *error = e->message;
      g_error_free(e);
    }
    return reply;
  }
  GVariant* call(const char* method, GVariant* parameters, std::string* error = nullptr) {
    return call(kName, kPath, kName, method, parameters, error);
  }

  uint32_t notify(const char* summary, uint32_t replaces, int32_t expire_timeout) {
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE_VARDICT);
    GVariant* reply = call("Notify", g_variant_new("(susssasa{sv}i)", "Client", replaces, "",
                                                   summary, "", nullptr, &hints, expire_timeout));
    if (!reply) return 0;
    guint32 id = 0;
    g_variant_get(reply, "(u)", &id);
    g_variant_unref(reply);
    return id;
  }

  // The owner of the name, empty when it has none.
  std::string owner() {
    GVariant* reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "GetNameOwner", g_variant_new("(s)", kName));
    if (!reply) return {};
    const gchar* unique = nullptr;
    g_variant_get(reply, "(&s)", &unique);
    std::string out = unique;
    g_variant_unref(reply);
    return out;
  }
  pid_t pid_of(const std::string& unique) {
    GVariant* reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "GetConnectionUnixProcessID", g_variant_new("(s)", unique.c_str()));
    if (!reply) return 0;
    guint32 pid = 0;
    g_variant_get(reply, "(u)", &pid);
    g_variant_unref(reply);
    return static_cast<pid_t>(pid);
  }

  bool heard_closed(uint32_t id, uint32_t reason) {
    return eventually([&] {
      while (g_main_context_iteration(context_, FALSE)) {
      }
      return std::find(closed_.begin(), closed_.end(), std::make_pair(id, reason)) != closed_.end();
    });
  }

 private:
  GMainContext* context_;
  GDBusConnection* connection_ = nullptr;
  std::vector<std::pair<uint32_t, uint32_t>> closed_;
};

bool titled(const Json& p, const std::string& title) { return p["title"] == title; }

// The program's watcher and notification service on the test's bus.
class Program {
 public:
  Program(const OwnBus& bus, const std::string& mode) : data_(make_temp_dir("data")) {
    tovalo::Settings settings = tovalo::default_settings();
    settings.notifications.mode = mode;
    app_ = std::make_unique<ListeningApp>(
        std::vector<std::string>{"nubo:notification"}, [&](framework::Builder& b) {
          b.manage(std::make_shared<tovalo::SettingsStore>(data_ / "settings.json", settings));
          b.manage(std::make_shared<tovalo::RecentApps>(data_ / "seen-apps.json",
                                                        std::vector<std::string>{}));
        });
    tovalo::notify::PollerOptions quick;
    quick.pause = std::chrono::milliseconds(50);
    // The watcher outlives the test's bus; its complaints about the closed bus are not the test's.
    quick.diagnostic = [](std::string_view) {};
    std::string address = bus.address();
    auto listener =
        [address]() -> tl::expected<std::shared_ptr<tovalo::platform::UserNotificationListener>,
                                    tovalo::platform::OsError> {
      auto got = tovalo::platform::GioNotificationListener::current(address);
      if (!got) return tl::unexpected(got.error());
      return *got;
    };
    EXPECT_TRUE(tovalo::start_notification_watcher(
        app_->app(), listener, std::make_shared<tovalo::platform::MonotonicClock>(), quick));
    tovalo::start_notification_service(app_->app(), tovalo::linux_notification_server(address));
  }
  ~Program() {
    tovalo::stop_notification_service(app_->app());
    fs::remove_all(data_);
  }

  ListeningApp& app() { return *app_; }

  bool holds(Holder holder, const std::string& other_name = {}) {
    return eventually([&] {
      auto now = app_->app().state<tovalo::NotificationServiceState>().current();
      return now && now->holder == holder && now->other_name == other_name;
    });
  }

  void set_mode(const std::string& mode) {
    auto& store = app_->app().state<tovalo::SettingsStore>();
    tovalo::Settings next = store.snapshot();
    next.notifications.mode = mode;
    ASSERT_TRUE(tovalo::set_settings(app_->app(), store, next));
  }

  // notify-send's notification reaches the bar, and the id its server gave.
  std::string sent_and_shown(const std::string& title) {
    std::string id = program_output("notify-send -p -a Mail '" + title + "' body");
    EXPECT_TRUE(app_->wait_for("nubo:notification", [&](const Json& p) {
      return titled(p, title);
    })) << title;
    return id;
  }

 private:
  fs::path data_;
  std::unique_ptr<ListeningApp> app_;
};

bool is_number(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Where nothing serves notifications the program does, whatever the choice, and answers as the
// freedesktop.org notification protocol asks; the name is free again when it ends.
TEST(NotificationService, WithNoServerAtAllTheProgramServesAndTheCardsShow) {
  OwnBus bus(false);
  Client client(bus.address());
  {
    Program program(bus, tovalo::kMirrorNotifications);
    ASSERT_TRUE(program.holds(Holder::us));
    // Until the listener's monitor is in place notifications pass unseen: warm up first.
    int n = 0;
    ASSERT_TRUE(eventually([&] {
      std::string title = "warm-up " + std::to_string(++n);
      program_output("notify-send -a Warmup '" + title + "' x");
      return program.app()
          .wait_for(
              "nubo:notification", [&](const Json& p) { return titled(p, title); },
              std::chrono::seconds(1))
          .has_value();
    }));
    EXPECT_TRUE(is_number(program.sent_and_shown("Nobody else serves")));

    program.set_mode(tovalo::kNotificationsOnlyInBar);
    EXPECT_TRUE(program.holds(Holder::us));
    EXPECT_TRUE(is_number(program.sent_and_shown("Only in the bar")));

    GVariant* info = client.call("GetServerInformation", nullptr);
    ASSERT_TRUE(info);
    const gchar *name, *vendor, *version, *spec;
    g_variant_get(info, "(&s&s&s&s)", &name, &vendor, &version, &spec);
    EXPECT_STREQ(name, "Tovalo");
    EXPECT_STREQ(spec, "1.2");
    g_variant_unref(info);
    GVariant* caps = client.call("GetCapabilities", nullptr);
    ASSERT_TRUE(caps);
    EXPECT_NE(std::string(g_variant_print(caps, FALSE)).find("'body'"), std::string::npos);
    g_variant_unref(caps);

    // Closed by the sender, expired on its own time, replaced under its id.
    uint32_t kept = client.notify("never expires", 0, 0);
    ASSERT_NE(kept, 0u);
    GVariant* done = client.call("CloseNotification", g_variant_new("(u)", kept));
    ASSERT_TRUE(done);
    g_variant_unref(done);
    EXPECT_TRUE(client.heard_closed(kept, 3));
    uint32_t brief = client.notify("brief", 0, 200);
    EXPECT_TRUE(client.heard_closed(brief, 1));
    uint32_t first = client.notify("copying 10%", 0, 0);
    EXPECT_EQ(client.notify("copying 90%", first, 0), first);
    EXPECT_TRUE(program.app().wait_for("nubo:notification",
                                       [](const Json& p) { return titled(p, "copying 90%"); }));
    std::string error;
    EXPECT_FALSE(client.call("CloseNotification", g_variant_new("(u)", 424242u), &error));
    EXPECT_NE(error.find("no such notification"), std::string::npos) << error;
    // Another sender's notification isn't its to close.
    Client other(bus.address());
    EXPECT_FALSE(other.call("CloseNotification", g_variant_new("(u)", first)));
    // A call of the wrong shape is refused by its signature, and the server goes on.
    EXPECT_FALSE(client.call("Notify", g_variant_new("(s)", "short")));
    EXPECT_NE(client.notify("still serving", 0, -1), 0u);

    // A flood of notifications that never expire keeps a bounded table: the oldest are closed.
    uint32_t oldest = client.notify("flood 0", 0, 0);
    for (int i = 1; i <= 300; ++i) client.notify(("flood " + std::to_string(i)).c_str(), 0, 0);
    EXPECT_TRUE(client.heard_closed(oldest, 4));
  }
  // The program's end gives the name back.
  EXPECT_TRUE(eventually([&] { return client.owner().empty(); }));
}

// With a server the desktop starts on demand, mirroring leaves the name to it; the bar alone
// takes the name while it is free, gives it back when the choice goes back to mirroring, says
// so when the desktop's server holds it, and takes it once that server stops.
TEST(NotificationService, MirroringLeavesTheDesktopsServerInPlace) {
  OwnBus bus(true);
  Client client(bus.address());
  Program program(bus, tovalo::kNotificationsOnlyInBar);
  ASSERT_TRUE(program.holds(Holder::us));
  std::string ours = client.owner();
  int n = 0;
  ASSERT_TRUE(eventually([&] {
    std::string title = "warm-up " + std::to_string(++n);
    program_output("notify-send -a Warmup '" + title + "' x");
    return program.app()
        .wait_for(
            "nubo:notification", [&](const Json& p) { return titled(p, title); },
            std::chrono::seconds(1))
        .has_value();
  }));
  EXPECT_TRUE(is_number(program.sent_and_shown("Served here")));
  EXPECT_EQ(client.owner(), ours) << "dunst was started although the name was held";

  program.set_mode(tovalo::kMirrorNotifications);
  ASSERT_TRUE(eventually([&] { return client.owner() != ours; })) << "the name was kept";
  // The next notification starts dunst, which shows it; the bar mirrors it.
  EXPECT_TRUE(is_number(program.sent_and_shown("Shown by dunst")));
  std::string dunst = client.owner();
  ASSERT_FALSE(dunst.empty());
  EXPECT_NE(dunst, ours);
  EXPECT_TRUE(program.holds(Holder::other, "dunst"));

  program.set_mode(tovalo::kNotificationsOnlyInBar);
  EXPECT_TRUE(program.app().wait_for("nubo:notification", [](const Json& p) {
    return p["app"] == "Tovalo" && p["title"] == "Notifications still shown by the desktop" &&
           p["body"].get<std::string>().find("\u201Cdunst\u201D shows") != std::string::npos;
  }));
  EXPECT_EQ(client.owner(), dunst);

  // Once dunst ends, the bar alone has the name.
  pid_t pid = client.pid_of(dunst);
  ASSERT_GT(pid, 0);
  kill(pid, SIGTERM);
  EXPECT_TRUE(program.holds(Holder::us));
  EXPECT_TRUE(is_number(program.sent_and_shown("Back in the bar alone")));
}

}  // namespace
