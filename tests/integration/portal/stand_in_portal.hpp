/*
 * Objects are registered on the base connection's thread, and GDBus hands their calls to
 * on_method, which passes them to serve. There the interface is looked at first, so a Close is
 * settled before the portal's own methods are told apart by name. A handled call is recorded, then
 * answered with its return value, and for the portal methods a Response signal follows on the same
 * connection. The test's threads and the serving thread meet only in the fields under mutex_:
 * serve copies the chosen answer under the lock and sends it after letting go, so an answer has to
 * be set before the call it is meant for.
 */
#pragma once
// A stand-in for the desktop portal on a private bus, following the documented interfaces
// org.freedesktop.portal.GlobalShortcuts and org.freedesktop.portal.Screenshot: each call
// answers with a Request object path built from the caller's handle_token, then a Response
// signal on that path; sessions are objects with a Close method. What the stand-in answers is
// the test's to choose, and it records every call.

#include <gio/gio.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "private_bus.hpp"

namespace tovalo::testing {

inline constexpr char kPortalObject[] = "/org/freedesktop/portal/desktop";

class StandInPortal : public PeerConnection {
 public:
  // The defaulted equality lets a test compare a whole recorded list with the one it expects.
  struct Bound {
    std::string id;
    std::string description;
    std::string preferred_trigger;
    bool operator==(const Bound&) const = default;
  };
  // A CreateSession is recorded with the session path it made. A Close holds the path of the
  // object it was called on, which may be a request as well as a session. A Screenshot leaves both
  // other fields empty.
  struct Call {
    std::string method;
    std::string session;           // BindShortcuts, Close
    std::vector<Bound> shortcuts;  // BindShortcuts
  };
  // How BindShortcuts is answered: every shortcut with its preferred trigger, or the Response
  // code; `leave_out` are missing from the answer, `no_key` answered with an empty trigger.
  struct BindAnswer {
    // Sent as it is. A code other than 0 doesn't empty the answer: the shortcuts are still listed
    // in the results.
    uint32_t code = 0;
    std::vector<std::string> leave_out;
    std::vector<std::string> no_key;
  };
  // How Screenshot is answered: a file URI, a Response code, or never.
  struct ScreenshotAnswer {
    uint32_t code = 0;
    std::string uri;
    // The caller still gets its request path, but no Response ever follows, which is how a dialog
    // left open looks to it.
    bool never = false;
  };

  // Without `shortcuts` the portal has no GlobalShortcuts interface, as on wlroots desktops.
  StandInPortal(const std::string& address, bool shortcuts = true) : PeerConnection(address) {
    // GDBus calls the handlers in the main context of the thread that registers the object, so
    // registering there is what makes serve run there.
    on_thread([&] { register_objects(shortcuts); });
    // Taken only after the objects are registered: a client that waits for the name must find them
    // as soon as it appears.
    own_name("org.freedesktop.portal.Desktop");
  }
  // Stopped here and not left to the base's destructor: the members below are destroyed before the
  // base is, and a call served in between would reach them through the pointer given at
  // registration.
  ~StandInPortal() override { stop(); }

  // The answer holds for each later bind until another is set. A bind that has already copied the
  // former one keeps it.
  void answer_binds(BindAnswer answer) {
    std::lock_guard lock(mutex_);
    bind_answer_ = std::move(answer);
  }
  void answer_screenshots(ScreenshotAnswer answer) {
    std::lock_guard lock(mutex_);
    screenshot_answer_ = std::move(answer);
  }
  // A copy, so the caller can look through it while further calls are being recorded.
  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // The newest session that is not closed.
  std::optional<std::string> open_session() const {
    std::lock_guard lock(mutex_);
    // Walks from the back because new sessions are appended. With s1 open and s2, made later,
    // closed, it gives s1.
    for (auto it = sessions_.rbegin(); it != sessions_.rend(); ++it)
      if (!it->second) return it->first;
    return std::nullopt;
  }
  // In the order the sessions were made, not the order they were closed.
  std::vector<std::string> closed_sessions() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [path, closed] : sessions_)
      if (closed) out.push_back(path);
    return out;
  }
  // Sends Activated or Deactivated for a shortcut of a session.
  void key(const std::string& signal, const std::string& session, const std::string& id) {
    // The session and id are not looked up, so a test can also send a key for a closed session or
    // a shortcut that was never bound. The session must still be a valid object path, as the "o"
    // in the format demands.
    on_thread([&] {
      g_dbus_connection_emit_signal(
          connection(), nullptr, kPortalObject, "org.freedesktop.portal.GlobalShortcuts",
          signal.c_str(),
          g_variant_new("(ost@a{sv})", session.c_str(), id.c_str(), guint64{1},
                        g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
          nullptr);
    });
  }

 private:
  // Parsed once and kept for the life of the process, since the interface lookups return pointers
  // into it. GDBus checks the arguments of a call against these descriptions before it calls
  // on_method, so serve unpacks them without checking their types. A change to a signature here
  // needs the same change in serve's format strings.
  static GDBusNodeInfo* node_info() {
    static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(
        R"xml(<node>
  <interface name="org.freedesktop.portal.GlobalShortcuts">
    <method name="CreateSession">
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <method name="BindShortcuts">
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="a(sa{sv})" name="shortcuts" direction="in"/>
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="request_handle" direction="out"/>
    </method>
    <method name="ListShortcuts">
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="request_handle" direction="out"/>
    </method>
    <signal name="Activated">
      <arg type="o" name="session_handle"/><arg type="s" name="shortcut_id"/>
      <arg type="t" name="timestamp"/><arg type="a{sv}" name="options"/>
    </signal>
    <signal name="Deactivated">
      <arg type="o" name="session_handle"/><arg type="s" name="shortcut_id"/>
      <arg type="t" name="timestamp"/><arg type="a{sv}" name="options"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.Screenshot">
    <method name="Screenshot">
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.Session">
    <method name="Close"/>
  </interface>
  <interface name="org.freedesktop.portal.Request">
    <method name="Close"/>
  </interface>
</node>)xml",
        nullptr);
    return info;
  }

  void register_objects(bool shortcuts) {
    static const GDBusInterfaceVTable vtable = {
        &StandInPortal::on_method, &StandInPortal::on_get, nullptr, {}};
    if (shortcuts)
      g_dbus_connection_register_object(
          connection(), kPortalObject,
          g_dbus_node_info_lookup_interface(node_info(), "org.freedesktop.portal.GlobalShortcuts"),
          &vtable, this, nullptr, nullptr);
    g_dbus_connection_register_object(
        connection(), kPortalObject,
        g_dbus_node_info_lookup_interface(node_info(), "org.freedesktop.portal.Screenshot"),
        &vtable, this, nullptr, nullptr);
  }

  // The one property described is the version, on both portal interfaces, so the name isn't looked
  // at. GDBus takes over the returned value.
  static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                          GError**, gpointer) {
    return g_variant_new_uint32(1);
  }

  // The "&s" only borrows the text from `options`, so it is copied into the returned string while
  // the caller still holds them. A token that is missing or not a string gives "t".
  static std::string token_of(GVariant* options) {
    const gchar* token = nullptr;
    return g_variant_lookup(options, "handle_token", "&s", &token) && token ? token : "t";
  }

  // The sender is a unique bus name: ":1.42" with kind "request" and token "abc" gives
  // "/org/freedesktop/portal/desktop/request/1_42/abc". The colon and dots go because an object
  // path can't hold them. A client can work out the same path and subscribe to it before it calls.
  std::string path_for(const char* kind, const std::string& sender, const std::string& token) {
    std::string s = sender.substr(1);
    for (auto& c : s)
      if (c == '.') c = '_';
    return std::string(kPortalObject) + "/" + kind + "/" + s + "/" + token;
  }

  // Sent to the caller alone, not broadcast. `results` comes fresh from a builder, and its
  // floating reference is taken over by the message, so nothing is left to free.
  void respond(const std::string& sender, const std::string& request, uint32_t code,
               GVariant* results) {
    g_dbus_connection_emit_signal(connection(), sender.c_str(), request.c_str(),
                                  "org.freedesktop.portal.Request", "Response",
                                  g_variant_new("(u@a{sv})", code, results), nullptr);
  }

  // GDBus takes a plain C function, so the object comes back through the user data given at
  // registration.
  static void on_method(GDBusConnection*, const gchar* sender, const gchar* path,
                        const gchar* interface, const gchar* method, GVariant* parameters,
                        GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<StandInPortal*>(data);
    self->serve(sender, path, interface, method, parameters, invocation);
  }

  void serve(const std::string& sender, const std::string& path, const std::string& interface,
             const std::string& method, GVariant* parameters, GDBusMethodInvocation* invocation) {
    // Both interfaces have Close as their only method, so the method's name needs no check.
    if (interface == "org.freedesktop.portal.Session" ||
        interface == "org.freedesktop.portal.Request") {
      std::lock_guard lock(mutex_);
      calls_.push_back({method, path, {}});
      // A request's path matches no session, so closing a request is only recorded.
      for (auto& [session, closed] : sessions_)
        if (session == path) closed = true;
      g_dbus_method_invocation_return_value(invocation, nullptr);
      return;
    }
    if (method == "CreateSession") {
      GVariant* options = g_variant_get_child_value(parameters, 0);
      const std::string request = path_for("request", sender, token_of(options));
      // The lookup leaves this default in place when the option is missing. Otherwise it points
      // into `options`, which is why they are released only after the path is built.
      const gchar* session_token = "s";
      g_variant_lookup(options, "session_handle_token", "&s", &session_token);
      const std::string session = path_for("session", sender, session_token);
      g_variant_unref(options);
      static const GDBusInterfaceVTable vtable = {&StandInPortal::on_method, nullptr, nullptr, {}};
      // Registered before the Response gives the client the path, so that a Close sent at once
      // finds an object.
      g_dbus_connection_register_object(
          connection(), session.c_str(),
          g_dbus_node_info_lookup_interface(node_info(), "org.freedesktop.portal.Session"), &vtable,
          this, nullptr, nullptr);
      {
        // Recorded before the reply, so a test whose client has its answer finds the call and the
        // open session.
        std::lock_guard lock(mutex_);
        calls_.push_back({method, session, {}});
        sessions_.emplace_back(session, false);
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));
      GVariantBuilder results;
      g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
      // A string, as the interface's description gives it.
      g_variant_builder_add(&results, "{sv}", "session_handle",
                            g_variant_new_string(session.c_str()));
      respond(sender, request, 0, g_variant_builder_end(&results));
      return;
    }
    if (method == "BindShortcuts") {
      const gchar* session = nullptr;
      GVariant* list = nullptr;
      const gchar* parent = nullptr;
      GVariant* options = nullptr;
      // The strings marked "&" are borrowed from `parameters`, while "@" gives references of our
      // own, released below.
      g_variant_get(parameters, "(&o@a(sa{sv})&s@a{sv})", &session, &list, &parent, &options);
      const std::string request = path_for("request", sender, token_of(options));
      Call call{method, session, {}};
      GVariantIter iter;
      g_variant_iter_init(&iter, list);
      const gchar* id = nullptr;
      GVariant* props = nullptr;
      // The iterator doesn't free what it handed out in the round before, so each `props` is
      // released in the loop, once its strings have been copied.
      while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &props)) {
        const gchar* description = "";
        const gchar* trigger = "";
        g_variant_lookup(props, "description", "&s", &description);
        g_variant_lookup(props, "preferred_trigger", "&s", &trigger);
        call.shortcuts.push_back({id, description, trigger});
        g_variant_unref(props);
      }
      g_variant_unref(list);
      g_variant_unref(options);
      BindAnswer answer;
      {
        std::lock_guard lock(mutex_);
        calls_.push_back(call);
        answer = bind_answer_;
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));
      GVariantBuilder shortcuts;
      g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
      for (const auto& b : call.shortcuts) {
        auto listed = [&](const std::vector<std::string>& v) {
          return std::find(v.begin(), v.end(), b.id) != v.end();
        };
        // Leaving out wins over an empty trigger. With "ask" and "stop" bound, "stop" in leave_out
        // and "ask" in no_key, the answer lists "ask" alone, with an empty trigger.
        if (listed(answer.leave_out)) continue;
        GVariantBuilder p;
        g_variant_builder_init(&p, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&p, "{sv}", "description",
                              g_variant_new_string(b.description.c_str()));
        g_variant_builder_add(
            &p, "{sv}", "trigger_description",
            g_variant_new_string(listed(answer.no_key) ? "" : b.preferred_trigger.c_str()));
        // Adding `p` this way also ends it, so it needs no end call of its own.
        g_variant_builder_add(&shortcuts, "(sa{sv})", b.id.c_str(), &p);
      }
      GVariantBuilder results;
      g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
      g_variant_builder_add(&results, "{sv}", "shortcuts", g_variant_builder_end(&shortcuts));
      respond(sender, request, answer.code, g_variant_builder_end(&results));
      return;
    }
    if (method == "Screenshot") {
      const gchar* parent = nullptr;
      GVariant* options = nullptr;
      g_variant_get(parameters, "(&s@a{sv})", &parent, &options);
      const std::string request = path_for("request", sender, token_of(options));
      g_variant_unref(options);
      ScreenshotAnswer answer;
      {
        std::lock_guard lock(mutex_);
        calls_.push_back({method, {}, {}});
        answer = screenshot_answer_;
      }
      static const GDBusInterfaceVTable vtable = {&StandInPortal::on_method, nullptr, nullptr, {}};
      // Lets the caller Close a screenshot that is still pending, which matters most when the
      // answer is never to come.
      g_dbus_connection_register_object(
          connection(), request.c_str(),
          g_dbus_node_info_lookup_interface(node_info(), "org.freedesktop.portal.Request"), &vtable,
          this, nullptr, nullptr);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));
      if (answer.never) return;
      GVariantBuilder results;
      g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
      // Any other code goes out with an empty dictionary, since the signal's signature needs one
      // either way.
      if (answer.code == 0)
        g_variant_builder_add(&results, "{sv}", "uri", g_variant_new_string(answer.uri.c_str()));
      respond(sender, request, answer.code, g_variant_builder_end(&results));
      return;
    }
    // An invocation must be answered, or its caller waits until its timeout. ListShortcuts, though
    // described above, ends here too.
    g_dbus_method_invocation_return_dbus_error(
        invocation, "org.freedesktop.DBus.Error.NotSupported", "not in the stand-in");
  }

  // Guards the four fields below. It is mutable so that the const readers can lock it.
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
  std::vector<std::pair<std::string, bool>> sessions_;  // path and closed, oldest first
  BindAnswer bind_answer_;
  ScreenshotAnswer screenshot_answer_;
};

}  // namespace tovalo::testing
