#include <gio/gio.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "desktop_entries_files.hpp"
#include "desktop_entries_image_file.hpp"
#include "gio_mpris_bus.hpp"
#include "platform/linux/desktop_entries.hpp"
#include "platform/linux/gio_notifications.hpp"

namespace tovalo::platform {

namespace {

constexpr const char* kNotifications = "org.freedesktop.Notifications";
constexpr const char* kNotifySignature = "susssasa{sv}i";
constexpr const char* kMatchRule =
    "type='method_call',interface='org.freedesktop.Notifications',member='Notify'";
// The server's answers carry the ids that later calls name in replaces_id.
constexpr const char* kReplyRule = "type='method_return',sender='org.freedesktop.Notifications'";
// Pop-ups such as volume and brightness replace each other by this hint instead of an id.
constexpr const char* kSynchronousHint = "x-canonical-private-synchronous";
// How many ids, hints and unanswered calls are remembered for replacing.
constexpr size_t kMaxRemembered = 256;
// A flood of notifications must not grow without bound: the newest are kept.
constexpr size_t kMaxKept = 200;
constexpr size_t kMaxKeptBytes = 16 * 1024 * 1024;

// One Notify call as a sender made it; every text is valid UTF-8 (the bus checks that).
struct Captured {
  uint32_t id = 0;
  uint32_t card = 0;  // the id of the first toast of the card this one updates, or its own
  std::string app_name;
  std::string app_icon;
  std::string summary;
  std::string body;
  std::string desktop_entry;  // the "desktop-entry" hint
  size_t bytes() const {
    return app_name.size() + app_icon.size() + summary.size() + body.size() + desktop_entry.size();
  }
};

std::string lower_ascii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return text;
}

// Icons given as paths are read only when they are named as images.
bool has_image_extension(const std::string& path) {
  static constexpr const char* kExtensions[] = {".png", ".svg",  ".jpg", ".jpeg",
                                                ".gif", ".webp", ".bmp", ".ico"};
  std::string lower = lower_ascii(path);
  return std::any_of(std::begin(kExtensions), std::end(kExtensions), [&](const char* ext) {
    std::string_view e = ext;
    return lower.size() > e.size() && lower.compare(lower.size() - e.size(), e.size(), e) == 0;
  });
}

// The file an icon value names: a file URI or absolute path of an image, or an icon name of
// the theme. Nothing else is looked for.
std::optional<std::string> icon_file(const std::string& icon) {
  std::string path;
  if (g_str_has_prefix(icon.c_str(), "file://")) {
    gchar* host = nullptr;
    gchar* file = g_filename_from_uri(icon.c_str(), &host, nullptr);
    bool local = file && (!host || g_strcmp0(host, "localhost") == 0);
    if (file && local) path = file;
    g_free(file);
    g_free(host);
    if (path.empty()) return std::nullopt;
  } else if (!icon.empty() && icon.front() == '/') {
    path = icon;
  } else {
    auto found = find_icon_file(xdg_data_dirs(), icon);
    if (!found) return std::nullopt;
    return found->string();
  }
  if (!has_image_extension(path)) return std::nullopt;
  return path;
}

class GioNotification final : public UserNotification {
 public:
  explicit GioNotification(std::shared_ptr<const Captured> captured)
      : captured_(std::move(captured)) {}

  tl::expected<uint32_t, OsError> id() override { return captured_->id; }
  std::optional<uint32_t> card() override { return captured_->card; }

  // The name of the sender's desktop entry when it names one, else the name it sent.
  tl::expected<std::string, OsError> app_display_name() override {
    if (auto entry = entry_of_sender()) return entry->name;
    return captured_->app_name;
  }

  tl::expected<std::vector<std::optional<std::string>>, OsError> texts() override {
    return std::vector<std::optional<std::string>>{captured_->summary, captured_->body};
  }

  // The desktop entry's icon, else the icon of the call; raw pixel data isn't an image file
  // and is left out.
  tl::expected<std::unique_ptr<ImageStream>, OsError> app_logo(float, float) override {
    std::string icon;
    if (auto entry = entry_of_sender()) icon = entry->icon;
    if (icon.empty()) icon = captured_->app_icon;
    if (icon.empty()) return tl::unexpected(OsError{"no icon", ENOENT});
    auto file = icon_file(icon);
    if (!file) return tl::unexpected(OsError{"no icon file", ENOENT});
    return open_image_file(*file);
  }

 private:
  std::optional<DesktopEntry> entry_of_sender() {
    if (captured_->desktop_entry.empty()) return std::nullopt;
    if (!entry_) entry_ = find_desktop_entry(xdg_data_dirs(), captured_->desktop_entry);
    return *entry_;
  }

  std::shared_ptr<const Captured> captured_;
  std::optional<std::optional<DesktopEntry>> entry_;
};

// Toast ids, and so cards, never repeat within the process, even across listeners: the
// program's page ids are kept by card, and a listener made again (after the bus went away)
// would otherwise put a new notification on an old card.
uint32_t next_toast_id() {
  static std::atomic<uint32_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// A map that forgets its oldest entries beyond a bound.
template <class Key>
class Remembered {
 public:
  void put(const Key& key, uint32_t value) {
    if (auto found = values_.find(key); found != values_.end()) {
      found->second = value;
      return;
    }
    values_.emplace(key, value);
    order_.push_back(key);
    if (order_.size() > kMaxRemembered) {
      values_.erase(order_.front());
      order_.pop_front();
    }
  }
  std::optional<uint32_t> get(const Key& key) const {
    auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    return found->second;
  }

 private:
  std::map<Key, uint32_t> values_;
  std::deque<Key> order_;
};

}  // namespace

struct GioNotificationListener::Impl {
  GDBusConnection* connection = nullptr;
  std::string unique_name;
  guint filter = 0;
  std::optional<NotificationAccessStatus> access;

  std::mutex mutex;
  std::condition_variable arrived;  // a toast was kept
  std::deque<std::shared_ptr<const Captured>> kept;
  size_t kept_bytes = 0;
  uint32_t last_id = 0;
  // Cards by the server's id, by synchronous hint, and calls awaiting the server's id.
  Remembered<uint32_t> card_of_server_id;
  Remembered<std::string> card_of_hint;
  Remembered<std::pair<std::string, uint32_t>> card_of_call;

  void keep(GDBusMessage* message) {
    GVariant* body = g_dbus_message_get_body(message);
    auto captured = std::make_shared<Captured>();
    const gchar *app_name, *app_icon, *summary, *text;
    guint32 replaces = 0;
    GVariant* hints = nullptr;
    g_variant_get_child(body, 0, "&s", &app_name);
    g_variant_get_child(body, 1, "u", &replaces);
    g_variant_get_child(body, 2, "&s", &app_icon);
    g_variant_get_child(body, 3, "&s", &summary);
    g_variant_get_child(body, 4, "&s", &text);
    hints = g_variant_get_child_value(body, 6);
    captured->app_name = app_name;
    captured->app_icon = app_icon;
    captured->summary = summary;
    captured->body = text;
    const gchar* entry = nullptr;
    if (g_variant_lookup(hints, "desktop-entry", "&s", &entry)) captured->desktop_entry = entry;
    std::optional<std::string> synchronous;
    const gchar* hint = nullptr;
    if (g_variant_lookup(hints, kSynchronousHint, "&s", &hint) && hint && *hint)
      synchronous = std::string(captured->app_name) + '\n' + hint;
    g_variant_unref(hints);

    std::lock_guard lock(mutex);
    captured->id = last_id = next_toast_id();
    std::optional<uint32_t> card;
    if (replaces != 0) card = card_of_server_id.get(replaces);
    if (!card && synchronous) card = card_of_hint.get(*synchronous);
    captured->card = card.value_or(captured->id);
    if (synchronous) card_of_hint.put(*synchronous, captured->card);
    if (const gchar* sender = g_dbus_message_get_sender(message))
      card_of_call.put({sender, g_dbus_message_get_serial(message)}, captured->card);
    kept_bytes += captured->bytes();
    kept.push_back(std::move(captured));
    while (kept.size() > 1 && (kept.size() > kMaxKept || kept_bytes > kMaxKeptBytes)) {
      kept_bytes -= kept.front()->bytes();
      kept.pop_front();
    }
    arrived.notify_all();
  }

  // The server's answer to a Notify call: the id that a later call may replace.
  void answered(GDBusMessage* message) {
    GVariant* body = g_dbus_message_get_body(message);
    const gchar* destination = g_dbus_message_get_destination(message);
    if (!body || !destination || !g_variant_is_of_type(body, G_VARIANT_TYPE("(u)"))) return;
    guint32 server_id = 0;
    g_variant_get(body, "(u)", &server_id);
    std::lock_guard lock(mutex);
    auto card = card_of_call.get({destination, g_dbus_message_get_reply_serial(message)});
    if (card) card_of_server_id.put(server_id, *card);
  }

  // Runs on GDBus's worker thread for every message that arrives.
  static GDBusMessage* filter_message(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                                      gpointer data) {
    if (!incoming) return message;
    auto* impl = static_cast<std::shared_ptr<Impl>*>(data)->get();
    auto type = g_dbus_message_get_message_type(message);
    // Replies to this connection's own calls (the monitoring request) go through.
    if ((type == G_DBUS_MESSAGE_TYPE_METHOD_RETURN || type == G_DBUS_MESSAGE_TYPE_ERROR) &&
        impl->unique_name == (g_dbus_message_get_destination(message) ?: ""))
      return message;
    if (type == G_DBUS_MESSAGE_TYPE_METHOD_CALL &&
        g_strcmp0(g_dbus_message_get_interface(message), kNotifications) == 0 &&
        g_strcmp0(g_dbus_message_get_member(message), "Notify") == 0 &&
        g_strcmp0(g_dbus_message_get_signature(message), kNotifySignature) == 0)
      impl->keep(message);
    else if (type == G_DBUS_MESSAGE_TYPE_METHOD_RETURN)
      impl->answered(message);
    // Everything else is someone else's traffic, seen as a monitor. It is dropped here, never
    // answered: a monitor that sends anything is disconnected by the bus.
    g_object_unref(message);
    return nullptr;
  }
};

GioNotificationListener::GioNotificationListener(std::shared_ptr<Impl> impl)
    : impl_(std::move(impl)) {}

GioNotificationListener::~GioNotificationListener() {
  if (impl_->filter) g_dbus_connection_remove_filter(impl_->connection, impl_->filter);
  g_dbus_connection_close_sync(impl_->connection, nullptr, nullptr);
  g_object_unref(impl_->connection);
}

tl::expected<std::shared_ptr<GioNotificationListener>, OsError> GioNotificationListener::current(
    const std::string& bus_address) {
  auto connection = open_private_session_bus(bus_address);
  if (!connection) return tl::unexpected(connection.error());
  auto impl = std::make_shared<Impl>();
  impl->connection = *connection;
  impl->unique_name = g_dbus_connection_get_unique_name(*connection) ?: "";
  return std::make_shared<GioNotificationListener>(std::move(impl));
}

tl::expected<NotificationAccessStatus, OsError> GioNotificationListener::access_status() {
  return impl_->access.value_or(NotificationAccessStatus::Unspecified);
}

tl::expected<NotificationAccessStatus, OsError> GioNotificationListener::request_access() {
  if (impl_->access) return *impl_->access;
  if (!impl_->filter)
    // The filter may still run on GDBus's thread just after it is removed, so it owns a
    // reference of its own.
    impl_->filter = g_dbus_connection_add_filter(
        impl_->connection, Impl::filter_message, new std::shared_ptr<Impl>(impl_),
        [](gpointer data) { delete static_cast<std::shared_ptr<Impl>*>(data); });
  const gchar* rules[] = {kMatchRule, kReplyRule, nullptr};
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      impl_->connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
      "org.freedesktop.DBus.Monitoring", "BecomeMonitor", g_variant_new("(^asu)", rules, 0u),
      nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (reply) {
    g_variant_unref(reply);
    impl_->access = NotificationAccessStatus::Allowed;
    return *impl_->access;
  }
  if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED)) {
    g_error_free(error);
    impl_->access = NotificationAccessStatus::Denied;
    return *impl_->access;
  }
  return tl::unexpected(os_error(error));
}

tl::expected<std::vector<std::shared_ptr<UserNotification>>, OsError>
GioNotificationListener::toasts() {
  if (g_dbus_connection_is_closed(impl_->connection))
    return tl::unexpected(OsError{"the session bus connection is closed", EPIPE});
  std::lock_guard lock(impl_->mutex);
  std::vector<std::shared_ptr<UserNotification>> out;
  for (const auto& captured : impl_->kept)
    out.push_back(std::make_shared<GioNotification>(captured));
  return out;
}

tl::expected<std::shared_ptr<UserNotification>, OsError> GioNotificationListener::toast(
    uint32_t id) {
  std::lock_guard lock(impl_->mutex);
  for (const auto& captured : impl_->kept)
    if (captured->id == id) return std::make_shared<GioNotification>(captured);
  return std::shared_ptr<UserNotification>();
}

bool GioNotificationListener::wait_for_toast(std::optional<uint32_t> from,
                                             std::chrono::milliseconds at_most) {
  // Ids are given in order of arrival, so the newest id tells whether one at `from` came.
  std::unique_lock lock(impl_->mutex);
  return impl_->arrived.wait_for(lock, at_most, [&] { return impl_->last_id >= from.value_or(1); });
}

}  // namespace tovalo::platform
