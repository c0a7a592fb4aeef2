#include "platform/linux/gio_notification_server.hpp"

#include <gio/gio.h>
#include <pthread.h>

#include <atomic>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "gio_mpris_bus.hpp"

namespace tovalo::platform {

namespace {

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kBus = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";
constexpr int kCallTimeoutMs = 2000;
// A server that holds the name but is slow to say who it is isn't waited for long.
constexpr int kOtherServerTimeoutMs = 1000;
constexpr size_t kMaxOtherNameBytes = 64;
// Open notifications remembered for their expiry and CloseNotification; beyond this the oldest
// is closed, so senders that never let theirs expire can't grow the table.
constexpr size_t kMaxOpen = 256;
// RequestName: another server started with --replace may take the name from us.
constexpr guint32 kAllowReplacement = 0x1;

// The reasons of NotificationClosed.
constexpr guint32 kExpired = 1;
constexpr guint32 kClosedByCall = 3;
constexpr guint32 kUndefined = 4;

constexpr const char* kIntrospection = R"(
<node><interface name="org.freedesktop.Notifications">
  <method name="Notify">
    <arg name="app_name" type="s" direction="in"/><arg name="replaces_id" type="u" direction="in"/>
    <arg name="app_icon" type="s" direction="in"/><arg name="summary" type="s" direction="in"/>
    <arg name="body" type="s" direction="in"/><arg name="actions" type="as" direction="in"/>
    <arg name="hints" type="a{sv}" direction="in"/>
    <arg name="expire_timeout" type="i" direction="in"/><arg name="id" type="u" direction="out"/>
  </method>
  <method name="CloseNotification"><arg name="id" type="u" direction="in"/></method>
  <method name="GetCapabilities"><arg name="capabilities" type="as" direction="out"/></method>
  <method name="GetServerInformation">
    <arg name="name" type="s" direction="out"/><arg name="vendor" type="s" direction="out"/>
    <arg name="version" type="s" direction="out"/><arg name="spec_version" type="s" direction="out"/>
  </method>
  <signal name="NotificationClosed"><arg name="id" type="u"/><arg name="reason" type="u"/></signal>
  <signal name="ActionInvoked"><arg name="id" type="u"/><arg name="action_key" type="s"/></signal>
</interface></node>)";

// At most `max` bytes, cut at a character boundary (the bus hands over valid UTF-8).
std::string cut_text(std::string text, size_t max) {
  if (text.size() <= max) return text;
  size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

}  // namespace

struct GioNotificationServer::Impl {
  NotificationServerIdentity identity;
  std::string address;
  std::atomic<int64_t> default_expiry_ms{4500};

  // Everything below is touched only on the server's thread, once it runs.
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  std::thread thread;
  GDBusConnection* connection = nullptr;
  std::string unique_name;
  GDBusNodeInfo* node = nullptr;
  guint registration = 0;
  std::vector<guint> subscriptions;
  std::function<void(const NotificationService&)> on_change;
  std::optional<NotificationService> told;
  std::string other_owner;  // the unique name whose server name was asked
  std::string other_name;
  bool requested = false;
  bool stopped = false;

  struct Open {
    std::string sender;
    GSource* timer = nullptr;
  };
  std::map<uint32_t, Open> open;
  std::deque<uint32_t> order;  // ids in the order they were opened, stale ones included
  uint32_t last_id = 0;

  // Runs `work` on the server's thread, never inline: a change told from within a call the
  // program makes back is handled after that call.
  void post(std::function<void()> work) {
    auto* job = new std::function<void()>(std::move(work));
    GSource* source = g_idle_source_new();
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        job, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source, context);
    g_source_unref(source);
  }

  std::optional<VariantRef> bus_call(const char* method, GVariant* parameters,
                                     const char* reply_type) {
    GVariant* reply =
        g_dbus_connection_call_sync(connection, kBus, kBusPath, kBus, method, parameters,
                                    reply_type ? G_VARIANT_TYPE(reply_type) : nullptr,
                                    G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
    if (!reply) return std::nullopt;
    return VariantRef(reply);
  }

  // Who holds the name now, and whether the bus would start a server for it.
  void refresh() {
    if (stopped) return;
    NotificationService now;
    std::string owner;
    if (auto reply = bus_call("GetNameOwner", g_variant_new("(s)", kName), "(s)")) {
      const gchar* unique = nullptr;
      g_variant_get(reply->get(), "(&s)", &unique);
      owner = unique;
    }
    if (owner.empty()) {
      now.holder = NotificationService::Holder::nobody;
    } else if (owner == unique_name) {
      now.holder = NotificationService::Holder::us;
    } else {
      now.holder = NotificationService::Holder::other;
      if (owner != other_owner) {
        other_owner = owner;
        other_name = server_name_of(owner);
      }
      now.other_name = other_name;
    }
    if (auto reply = bus_call("ListActivatableNames", nullptr, "(as)")) {
      GVariantIter* iter = nullptr;
      const gchar* name = nullptr;
      g_variant_get(reply->get(), "(as)", &iter);
      while (g_variant_iter_loop(iter, "&s", &name))
        if (g_strcmp0(name, kName) == 0) now.starts_on_demand = true;
      g_variant_iter_free(iter);
    }
    if (now.holder != NotificationService::Holder::us) forget_open();
    if (told && *told == now) return;
    told = now;
    if (on_change) on_change(now);
  }

  std::string server_name_of(const std::string& owner) {
    GVariant* reply = g_dbus_connection_call_sync(
        connection, owner.c_str(), kPath, kName, "GetServerInformation", nullptr,
        G_VARIANT_TYPE("(ssss)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kOtherServerTimeoutMs, nullptr,
        nullptr);
    if (!reply) return {};
    const gchar* name = nullptr;
    g_variant_get(reply, "(&s&s&s&s)", &name, nullptr, nullptr, nullptr);
    std::string out = cut_text(name ? name : "", kMaxOtherNameBytes);
    g_variant_unref(reply);
    return out;
  }

  void serve(bool wanted) {
    if (stopped || wanted == requested) return;
    if (wanted) {
      // Owner at once, or in line behind the server that holds it; refresh() tells which.
      requested = bus_call("RequestName", g_variant_new("(su)", kName, kAllowReplacement), "(u)")
                      .has_value();
    } else {
      bus_call("ReleaseName", g_variant_new("(s)", kName), "(u)");
      requested = false;
    }
    refresh();
  }

  // Calls to the name now reach another server; what this one opened isn't its to close.
  void forget_open() {
    for (auto& [id, n] : open)
      if (n.timer) {
        g_source_destroy(n.timer);
        g_source_unref(n.timer);
      }
    open.clear();
    order.clear();
  }

  void closed(uint32_t id, guint32 reason) {
    auto found = open.find(id);
    if (found == open.end()) return;
    if (found->second.timer) {
      g_source_destroy(found->second.timer);
      g_source_unref(found->second.timer);
    }
    // Told to the sender alone: another client has no business with its ids.
    g_dbus_connection_emit_signal(connection, found->second.sender.c_str(), kPath, kName,
                                  "NotificationClosed", g_variant_new("(uu)", id, reason), nullptr);
    open.erase(found);
  }

  uint32_t fresh_id() {
    do ++last_id;
    while (last_id == 0 || open.count(last_id));
    return last_id;
  }

  uint32_t notify(const std::string& sender, uint32_t replaces, int32_t expire_timeout) {
    uint32_t id = 0;
    auto replaced = open.find(replaces);
    if (replaces != 0 && replaced != open.end() && replaced->second.sender == sender) {
      id = replaces;
      if (replaced->second.timer) {
        g_source_destroy(replaced->second.timer);
        g_source_unref(replaced->second.timer);
        replaced->second.timer = nullptr;
      }
    } else {
      id = fresh_id();
      open[id].sender = sender;
      order.push_back(id);
      while (open.size() > kMaxOpen && !order.empty()) {
        uint32_t oldest = order.front();
        order.pop_front();
        if (oldest != id) closed(oldest, kUndefined);
      }
      // Ids closed since stay in the order; once they outnumber the open ones it is rebuilt.
      if (order.size() > 4 * kMaxOpen) {
        std::deque<uint32_t> still_open;
        for (uint32_t kept : order)
          if (open.count(kept)) still_open.push_back(kept);
        order = std::move(still_open);
      }
    }
    // 0 asks never to expire; a negative time leaves it to the server.
    if (expire_timeout != 0) {
      int64_t ms = expire_timeout > 0 ? expire_timeout : default_expiry_ms.load();
      GSource* timer = g_timeout_source_new(static_cast<guint>(ms));
      auto* data = new std::pair<Impl*, uint32_t>(this, id);
      g_source_set_callback(
          timer,
          [](gpointer p) -> gboolean {
            auto [impl, expired_id] = *static_cast<std::pair<Impl*, uint32_t>*>(p);
            // The source goes with the entry; keep it alive until this callback returns.
            auto found = impl->open.find(expired_id);
            if (found != impl->open.end() && found->second.timer) {
              GSource* self = found->second.timer;
              found->second.timer = nullptr;
              impl->closed(expired_id, kExpired);
              g_source_unref(self);
            }
            return G_SOURCE_REMOVE;
          },
          data, [](gpointer p) { delete static_cast<std::pair<Impl*, uint32_t>*>(p); });
      g_source_attach(timer, context);
      open[id].timer = timer;
    }
    return id;
  }

  static void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                      const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                      gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    std::string m = method;
    std::string from = sender ? sender : "";
    if (m == "Notify") {
      guint32 replaces = 0;
      gint32 expire = -1;
      g_variant_get_child(parameters, 1, "u", &replaces);
      g_variant_get_child(parameters, 7, "i", &expire);
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(u)", impl->notify(from, replaces, expire)));
    } else if (m == "CloseNotification") {
      guint32 id = 0;
      g_variant_get(parameters, "(u)", &id);
      auto found = impl->open.find(id);
      if (found == impl->open.end() || found->second.sender != from) {
        g_dbus_method_invocation_return_dbus_error(
            invocation, "org.freedesktop.Notifications.Error.NotFound", "no such notification");
        return;
      }
      impl->closed(id, kClosedByCall);
      g_dbus_method_invocation_return_value(invocation, nullptr);
    } else if (m == "GetCapabilities") {
      // Texts and the app's icon are shown; actions, sounds and markup are not offered.
      const gchar* capabilities[] = {"body", "icon-static", nullptr};
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
    } else if (m == "GetServerInformation") {
      g_dbus_method_invocation_return_value(
          invocation,
          g_variant_new("(ssss)", impl->identity.name.c_str(), impl->identity.vendor.c_str(),
                        impl->identity.version.c_str(), "1.2"));
    } else {
      g_dbus_method_invocation_return_dbus_error(
          invocation, "org.freedesktop.DBus.Error.UnknownMethod", "no such method");
    }
  }

  static constexpr GDBusInterfaceVTable kVtable = {on_call, nullptr, nullptr, {}};

  // On the server's thread: the object, and the signals that say who holds the name.
  void begin() {
    node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    registration = g_dbus_connection_register_object(connection, kPath,
                                                     g_dbus_node_info_lookup_interface(node, kName),
                                                     &kVtable, this, nullptr, nullptr);
    auto changed = [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                      GVariant*, gpointer data) { static_cast<Impl*>(data)->refresh(); };
    subscriptions.push_back(g_dbus_connection_signal_subscribe(
        connection, kBus, kBus, "NameOwnerChanged", kBusPath, kName, G_DBUS_SIGNAL_FLAGS_NONE,
        changed, this, nullptr));
    for (const char* member : {"NameAcquired", "NameLost"})
      subscriptions.push_back(
          g_dbus_connection_signal_subscribe(connection, kBus, kBus, member, kBusPath, kName,
                                             G_DBUS_SIGNAL_FLAGS_NONE, changed, this, nullptr));
    refresh();
  }

  void end() {
    if (stopped) return;
    if (requested) bus_call("ReleaseName", g_variant_new("(s)", kName), "(u)");
    requested = false;
    stopped = true;
    forget_open();
    for (guint id : subscriptions) g_dbus_connection_signal_unsubscribe(connection, id);
    subscriptions.clear();
    if (registration) g_dbus_connection_unregister_object(connection, registration);
    registration = 0;
    g_main_loop_quit(loop);
  }
};

GioNotificationServer::GioNotificationServer(NotificationServerIdentity identity,
                                             std::string bus_address)
    : impl_(std::make_unique<Impl>()) {
  impl_->identity = std::move(identity);
  impl_->address = std::move(bus_address);
}

GioNotificationServer::~GioNotificationServer() { stop(); }

tl::expected<void, OsError> GioNotificationServer::start(
    std::function<void(const NotificationService&)> on_change) {
  if (impl_->connection) return tl::unexpected(OsError{"the server has already started", 0});
  auto connection = open_private_session_bus(impl_->address);
  if (!connection) return tl::unexpected(connection.error());
  auto& impl = *impl_;
  impl.connection = *connection;
  impl.unique_name = g_dbus_connection_get_unique_name(impl.connection) ?: "";
  impl.on_change = std::move(on_change);
  impl.context = g_main_context_new();
  impl.loop = g_main_loop_new(impl.context, FALSE);
  std::promise<void> begun;
  auto begun_future = begun.get_future();
  try {
    impl.thread = std::thread([&impl, &begun] {
      pthread_setname_np(pthread_self(), "tovalo-notifyd");
      g_main_context_push_thread_default(impl.context);
      impl.begin();
      begun.set_value();
      g_main_loop_run(impl.loop);
      g_main_context_pop_thread_default(impl.context);
    });
  } catch (const std::system_error& e) {
    return tl::unexpected(OsError{e.what(), static_cast<uint32_t>(e.code().value())});
  }
  begun_future.wait();
  return {};
}

void GioNotificationServer::serve(bool wanted) {
  if (!impl_->context) return;
  Impl* impl = impl_.get();
  impl->post([impl, wanted] { impl->serve(wanted); });
}

void GioNotificationServer::set_default_expiry(std::chrono::milliseconds expiry) {
  impl_->default_expiry_ms = std::max<int64_t>(1, expiry.count());
}

void GioNotificationServer::stop() {
  auto& impl = *impl_;
  if (!impl.context) return;
  if (impl.thread.joinable()) {
    if (impl.thread.get_id() == std::this_thread::get_id()) return;  // from within on_change
    Impl* p = impl_.get();
    p->post([p] { p->end(); });
    impl.thread.join();
  }
  // The handler holds the program's handle, and the program holds this server: let go of it.
  impl.on_change = nullptr;
  // Anything posted after the loop ended is dropped with the context.
  g_main_loop_unref(impl.loop);
  g_main_context_unref(impl.context);
  impl.loop = nullptr;
  impl.context = nullptr;
  if (impl.node) g_dbus_node_info_unref(impl.node);
  impl.node = nullptr;
  g_dbus_connection_flush_sync(impl.connection, nullptr, nullptr);
  g_dbus_connection_close_sync(impl.connection, nullptr, nullptr);
  g_object_unref(impl.connection);
  impl.connection = nullptr;
}

}  // namespace tovalo::platform
