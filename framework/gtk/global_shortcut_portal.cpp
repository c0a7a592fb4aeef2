// Global shortcuts through the desktop portal's GlobalShortcuts interface, for Wayland sessions,
// where no client can grab keys. The portal binds a whole list at once in a session of its own
// and may ask the user first, so a registration is accepted at once and the list is bound after
// the pass that changed it, in a new session; a refusal arrives later and is reported as one.
// Everything that talks to the portal runs on a thread of its own ("tovalo-portal"), so the
// main loop never waits for the bus or for the user; presses and refusals are posted to the
// main thread. Where no portal offers the interface, presses come by hand-over instead.

#include <fmt/format.h>
#include <gio/gio.h>
#include <pthread.h>

#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/app.hpp"
#include "framework/gtk_services.hpp"

namespace framework::gtk {

namespace {

constexpr char kPortalName[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kShortcutsInterface[] = "org.freedesktop.portal.GlobalShortcuts";
constexpr char kRequestInterface[] = "org.freedesktop.portal.Request";
constexpr char kSessionInterface[] = "org.freedesktop.portal.Session";
// The portal is started on demand by the bus; a desktop that runs one answers well within this.
constexpr int kProbeMs = 5000;
constexpr int kCloseMs = 1000;

// One shortcut as the portal is asked to bind it.
struct Binding {
  std::string portal_id;  // the trigger text: a new combination is a new shortcut to the desktop
  uint32_t id = 0;
  std::string description;
};

std::string error_text(GError* error) {
  std::string text = error && error->message ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

const char* response_text(uint32_t code) {
  return code == 1 ? "the desktop's dialog was dismissed" : "the desktop refused the shortcut";
}

// The session handle is a string in the interface's description and an object path in some
// portals: either is taken.
std::optional<std::string> string_member(GVariant* dict, const char* key) {
  if (!dict) return std::nullopt;
  GVariant* value = g_variant_lookup_value(dict, key, nullptr);
  if (!value) return std::nullopt;
  std::optional<std::string> out;
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
      g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH))
    out = g_variant_get_string(value, nullptr);
  g_variant_unref(value);
  return out;
}

class PortalShortcuts final : public GlobalShortcuts {
 public:
  PortalShortcuts(ShortcutHandler handler, std::string bus_address)
      : GlobalShortcuts(std::move(handler)), address_(std::move(bus_address)) {}
  ~PortalShortcuts() override { stop_worker(); }

  ShortcutDelivery delivery() const override { return delivery_; }

  Status init(App& app) override {
    if (auto status = GlobalShortcuts::init(app); !status) return status;
    app_ = app.core();
    // The program starts whatever the portal does: without one, keys come by hand-over.
    if (!start_worker() || !probe()) {
      stop_worker();
      delivery_ = ShortcutDelivery::handover;
    }
    return {};
  }

  void shutdown() override {
    GlobalShortcuts::shutdown();
    stop_worker();
  }

 protected:
  Status grab(const Shortcut& shortcut) override {
    if (delivery_ == ShortcutDelivery::handover) return fail("this desktop lets no app take keys");
    drop(shortcut.id);
    wanted_.push_back(Binding{portal_trigger(shortcut), shortcut.id, description(shortcut.id)});
    schedule_bind();
    return {};
  }

  Status ungrab(const Shortcut& shortcut) override {
    if (drop(shortcut.id)) schedule_bind();
    return {};
  }

 private:
  // ---- main thread ----

  bool drop(uint32_t id) {
    return std::erase_if(wanted_, [&](const Binding& b) { return b.id == id; }) > 0;
  }

  // A pass releases everything and registers again: the portal hears only the list it left.
  void schedule_bind() {
    if (bind_scheduled_) return;
    auto core = app_.lock();
    if (!core) return;
    bind_scheduled_ = true;
    App(core).post([this] {
      bind_scheduled_ = false;
      std::vector<Binding> list = wanted_;
      const uint64_t generation = ++generation_;
      on_worker([this, list = std::move(list), generation] { bind(list, generation); });
    });
  }

  void post_main(std::function<void()> fn) {
    if (auto core = app_.lock()) App(core).post(std::move(fn));
  }

  // ---- the portal thread ----

  struct Request {
    PortalShortcuts* self;
    std::function<void(std::optional<std::string> error, GVariant* results)> done;
    guint subscription = 0;
    bool answered = false;  // the Response signal, or a failed call, came
    bool replied = false;   // the call's own reply came
  };

  bool start_worker() {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    std::promise<bool> connected;
    auto ready = connected.get_future();
    worker_ = std::thread([this, &connected] {
      pthread_setname_np(pthread_self(), "tovalo-portal");
      g_main_context_push_thread_default(context_);
      bus_ = connect();
      if (bus_) subscribe_presses();
      connected.set_value(bus_ != nullptr);
      g_main_loop_run(loop_);
      if (bus_) {
        close_session(true);
        for (guint id : signal_ids_) g_dbus_connection_signal_unsubscribe(bus_, id);
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
        bus_ = nullptr;
      }
      g_main_context_pop_thread_default(context_);
    });
    return ready.get();
  }

  void stop_worker() {
    if (!worker_.joinable()) return;
    g_main_context_invoke(
        context_,
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    worker_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
    loop_ = nullptr;
    context_ = nullptr;
  }

  void on_worker(std::function<void()> fn) {
    if (!context_) return;
    auto* job = new std::function<void()>(std::move(fn));
    g_main_context_invoke_full(
        context_, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        job, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

  GDBusConnection* connect() {
    GError* error = nullptr;
    std::string address = address_;
    if (address.empty()) {
      gchar* session = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
      if (!session) {
        g_clear_error(&error);
        return nullptr;
      }
      address = session;
      g_free(session);
    }
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_clear_error(&error);
    if (bus) g_dbus_connection_set_exit_on_close(bus, FALSE);
    return bus;
  }

  // Any thread: the interface answers its version only where a portal backend offers it.
  bool probe() {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, kPortalName, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", kShortcutsInterface, "version"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, kProbeMs, nullptr, &error);
    g_clear_error(&error);
    if (!reply) return false;
    g_variant_unref(reply);
    return true;
  }

  void subscribe_presses() {
    for (const char* name : {"Activated", "Deactivated"})
      signal_ids_.push_back(g_dbus_connection_signal_subscribe(
          bus_, kPortalName, kShortcutsInterface, name, kPortalPath, nullptr,
          G_DBUS_SIGNAL_FLAGS_NONE, &PortalShortcuts::on_key, this, nullptr));
  }

  static void on_key(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                     const gchar* signal, GVariant* parameters, gpointer data) {
    auto* self = static_cast<PortalShortcuts*>(data);
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) return;
    const gchar* session = nullptr;
    const gchar* portal_id = nullptr;
    g_variant_get_child(parameters, 0, "&o", &session);
    g_variant_get_child(parameters, 1, "&s", &portal_id);
    if (self->session_.empty() || self->session_ != session) return;
    auto it = self->bound_.find(portal_id);
    if (it == self->bound_.end()) return;
    const uint32_t id = it->second;
    const auto state =
        std::string_view(signal) == "Activated" ? ShortcutState::pressed : ShortcutState::released;
    self->post_main([self, id, state] { self->deliver(id, state); });
  }

  std::string next_token() { return fmt::format("tovalo{}", ++tokens_); }

  // Where the portal puts the answer to a request made with this token.
  std::string request_path(const std::string& token) const {
    std::string sender = g_dbus_connection_get_unique_name(bus_);
    if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
    for (auto& c : sender)
      if (c == '.') c = '_';
    return fmt::format("{}/request/{}/{}", kPortalPath, sender, token);
  }

  // Calls a method that answers through a Request object: subscribed before the call, so the
  // answer can't come first. The record goes once both the reply and the answer are in.
  void request(const char* method, GVariant* parameters, const std::string& token,
               std::function<void(std::optional<std::string>, GVariant*)> done) {
    auto* pending = new Request{this, std::move(done)};
    pending->subscription = g_dbus_connection_signal_subscribe(
        bus_, kPortalName, kRequestInterface, "Response", request_path(token).c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, &PortalShortcuts::on_response, pending, nullptr);
    g_dbus_connection_call(bus_, kPortalName, kPortalPath, kShortcutsInterface, method, parameters,
                           G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                           &PortalShortcuts::on_called, pending);
  }

  static void finish(Request* pending, std::optional<std::string> error, GVariant* results) {
    if (pending->answered) return;
    pending->answered = true;
    g_dbus_connection_signal_unsubscribe(pending->self->bus_, pending->subscription);
    auto done = std::move(pending->done);
    done(std::move(error), results);
  }

  static void on_called(GObject* source, GAsyncResult* result, gpointer data) {
    auto* pending = static_cast<Request*>(data);
    pending->replied = true;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply)
      g_variant_unref(reply);  // the answer comes as a signal
    else
      finish(pending, fmt::format("the portal refused the request: {}", error_text(error)),
             nullptr);
    if (pending->answered) delete pending;
  }

  static void on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                          GVariant* parameters, gpointer data) {
    auto* pending = static_cast<Request*>(data);
    if (pending->answered) return;
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) {
      finish(pending, std::string("the portal's answer is unreadable"), nullptr);
    } else {
      guint32 code = 2;
      GVariant* results = nullptr;
      g_variant_get(parameters, "(u@a{sv})", &code, &results);
      if (code == 0)
        finish(pending, std::nullopt, results);
      else
        finish(pending, std::string(response_text(code)), results);
      g_variant_unref(results);
    }
    if (pending->replied) delete pending;
  }

  void close_session(bool wait) {
    bound_.clear();
    if (session_.empty()) return;
    std::string session = std::move(session_);
    session_.clear();
    if (wait) {
      GVariant* reply = g_dbus_connection_call_sync(
          bus_, kPortalName, session.c_str(), kSessionInterface, "Close", nullptr, nullptr,
          G_DBUS_CALL_FLAGS_NONE, kCloseMs, nullptr, nullptr);
      if (reply) g_variant_unref(reply);
      return;
    }
    g_dbus_connection_call(bus_, kPortalName, session.c_str(), kSessionInterface, "Close", nullptr,
                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  }

  // Replaces the bound list: the old session goes, a new one binds the list.
  void bind(std::vector<Binding> list, uint64_t generation) {
    worker_generation_ = generation;
    close_session(false);
    if (list.empty()) return;
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    const std::string token = next_token();
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "session_handle_token",
                          g_variant_new_string(token.c_str()));
    request("CreateSession", g_variant_new("(a{sv})", &options), token,
            [this, list = std::move(list), generation](std::optional<std::string> error,
                                                       GVariant* results) mutable {
              auto session = string_member(results, "session_handle");
              if (generation != worker_generation_) {
                // A later pass replaced this list while the session was made.
                if (session) close_session_path(*session);
                return;
              }
              if (!error && !session) error = "the portal gave no session";
              if (error) return refuse_all(list, *error, generation);
              session_ = *session;
              bind_in_session(std::move(list), generation);
            });
  }

  void close_session_path(const std::string& session) {
    g_dbus_connection_call(bus_, kPortalName, session.c_str(), kSessionInterface, "Close", nullptr,
                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  }

  void bind_in_session(std::vector<Binding> list, uint64_t generation) {
    GVariantBuilder shortcuts;
    g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
    for (const auto& b : list) {
      GVariantBuilder props;
      g_variant_builder_init(&props, G_VARIANT_TYPE_VARDICT);
      g_variant_builder_add(&props, "{sv}", "description",
                            g_variant_new_string(b.description.c_str()));
      g_variant_builder_add(&props, "{sv}", "preferred_trigger",
                            g_variant_new_string(b.portal_id.c_str()));
      g_variant_builder_add(&shortcuts, "(sa{sv})", b.portal_id.c_str(), &props);
    }
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    const std::string token = next_token();
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    request("BindShortcuts",
            g_variant_new("(oa(sa{sv})sa{sv})", session_.c_str(), &shortcuts, "", &options), token,
            [this, list = std::move(list), generation](std::optional<std::string> error,
                                                       GVariant* results) {
              if (generation != worker_generation_) return;
              if (error) return refuse_all(list, *error, generation);
              take_bound(list, results, generation);
            });
  }

  // The answer lists the shortcuts the desktop took, each with how the user triggers it; one
  // missing, or left without a key, was not set.
  void take_bound(const std::vector<Binding>& list, GVariant* results, uint64_t generation) {
    std::map<std::string, std::optional<std::string>> taken;
    GVariant* shortcuts = g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"));
    if (shortcuts) {
      GVariantIter iter;
      g_variant_iter_init(&iter, shortcuts);
      const gchar* portal_id = nullptr;
      GVariant* props = nullptr;
      while (g_variant_iter_next(&iter, "(&s@a{sv})", &portal_id, &props)) {
        taken[portal_id] = string_member(props, "trigger_description");
        g_variant_unref(props);
      }
      g_variant_unref(shortcuts);
    }
    for (const auto& b : list) {
      auto it = taken.find(b.portal_id);
      if (it == taken.end()) {
        refuse_one(b.id, "the desktop didn't take it", generation);
      } else if (it->second && it->second->empty()) {
        refuse_one(b.id, "the desktop gave it no key", generation);
      } else {
        bound_[b.portal_id] = b.id;
      }
    }
  }

  void refuse_all(const std::vector<Binding>& list, const std::string& error, uint64_t generation) {
    for (const auto& b : list) refuse_one(b.id, error, generation);
  }

  void refuse_one(uint32_t id, std::string error, uint64_t generation) {
    post_main([this, id, error = std::move(error), generation] {
      // A later pass asked again meanwhile: its own answer counts.
      if (generation == generation_) refuse(id, error);
    });
  }

  static std::string portal_trigger(const Shortcut& shortcut) {
    std::string out;
    if (shortcut.modifiers & kControlKey) out += "CTRL+";
    if (shortcut.modifiers & kAltKey) out += "ALT+";
    if (shortcut.modifiers & kShiftKey) out += "SHIFT+";
    if (shortcut.modifiers & kSuperKey) out += "LOGO+";
    return out + shortcut.key;
  }

  std::string address_;
  ShortcutDelivery delivery_ = ShortcutDelivery::grabs;
  std::weak_ptr<detail::AppCore> app_;
  // main thread
  std::vector<Binding> wanted_;  // in the order of registration
  bool bind_scheduled_ = false;
  uint64_t generation_ = 0;
  // the portal thread
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread worker_;
  GDBusConnection* bus_ = nullptr;
  std::vector<guint> signal_ids_;
  uint64_t tokens_ = 0;
  uint64_t worker_generation_ = 0;
  std::string session_;
  std::map<std::string, uint32_t> bound_;  // portal id to the shortcut's id
};

}  // namespace

std::unique_ptr<GlobalShortcuts> make_portal_shortcuts(ShortcutHandler handler,
                                                       std::string bus_address) {
  return std::make_unique<PortalShortcuts>(std::move(handler), std::move(bus_address));
}

}  // namespace framework::gtk
