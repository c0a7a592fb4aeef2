/*
 * Answers secret-service calls from a fixed set of three objects, with a delay the test controls,
 * and counts calls received and answers sent. A call's answer is worked out as soon as it arrives,
 * then parked in a pending list until its timer fires or the service is destroyed. Items and
 * pending answers are touched on the peer's thread alone, so they need no lock, while the delay
 * and the counters are atomic because the test's thread uses them too.
 */
#pragma once
// A Secret Service of the test's own on a private bus: it keeps its items in memory and answers
// every method call only after a delay, or never, which is what any process of the user can do
// by taking org.freedesktop.secrets where no keyring runs. It offers plain sessions only (the
// encrypted one is refused as not supported, after the same delay); properties are answered at
// once.

#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "private_bus.hpp"

namespace tovalo::testing {

class SlowSecretService : public PeerConnection {
 public:
  // Any negative delay means no timer at all.
  static constexpr std::chrono::milliseconds kNever{-1};

  explicit SlowSecretService(const std::string& bus) : PeerConnection(bus) {
    // GDBus serves an object on the main context that was the thread default at registration, so
    // registering on the peer's thread makes the calls arrive there.
    on_thread([&] {
      static const char kXml[] =
          "<node>"
          "<interface name='org.freedesktop.Secret.Service'>"
          " <method name='OpenSession'><arg type='s' direction='in'/><arg type='v' "
          "direction='in'/><arg type='v' direction='out'/><arg type='o' direction='out'/></method>"
          " <method name='SearchItems'><arg type='a{ss}' direction='in'/><arg type='ao' "
          "direction='out'/><arg type='ao' direction='out'/></method>"
          " <method name='GetSecrets'><arg type='ao' direction='in'/><arg type='o' "
          "direction='in'/><arg type='a{o(oayays)}' direction='out'/></method>"
          " <method name='ReadAlias'><arg type='s' direction='in'/><arg type='o' "
          "direction='out'/></method>"
          " <signal name='CollectionChanged'><arg type='o'/></signal>"
          "</interface>"
          "<interface name='org.freedesktop.Secret.Collection'>"
          " <method name='CreateItem'><arg type='a{sv}' direction='in'/><arg type='(oayays)' "
          "direction='in'/><arg type='b' direction='in'/><arg type='o' direction='out'/><arg "
          "type='o' direction='out'/></method>"
          " <property name='Locked' type='b' access='read'/>"
          "</interface>"
          "<interface name='org.freedesktop.Secret.Session'>"
          " <method name='Close'/>"
          "</interface>"
          "</node>";
      info_ = g_dbus_node_info_new_for_xml(kXml, nullptr);
      static const GDBusInterfaceVTable vtable = {&SlowSecretService::method, &locked, nullptr, {}};
      // Goes in step with the interfaces in the XML: Service, Collection, Session. Reordering one
      // without the other would put an interface on the wrong path.
      const char* paths[] = {kServicePath, kCollectionPath, kSessionPath};
      for (int i = 0; i < 3; ++i)
        ids_.push_back(g_dbus_connection_register_object(
            connection(), paths[i], info_->interfaces[i], &vtable, this, nullptr, nullptr));
    });
    // Taken only after the objects are registered, so a client that sees the name finds them in
    // place.
    own_name("org.freedesktop.secrets");
  }
  ~SlowSecretService() override {
    // Must run before stop(), since on_thread needs the loop still turning. Destroying the timers
    // first keeps finish from running on a freed Pending, and the calls still waiting get an error
    // instead of being left open.
    on_thread([&] {
      for (auto* p : pending_) {
        if (p->source) {
          g_source_destroy(p->source);
          g_source_unref(p->source);
        }
        g_dbus_method_invocation_return_dbus_error(p->invocation,
                                                   "org.freedesktop.DBus.Error.Failed", "ending");
        if (p->reply) g_variant_unref(p->reply);
        delete p;
      }
      for (auto id : ids_) g_dbus_connection_unregister_object(connection(), id);
      g_dbus_node_info_unref(info_);
    });
    stop();
  }

  // For the calls that come from now on.
  void set_delay(std::chrono::milliseconds delay) { delay_ms_ = delay.count(); }
  size_t asked() const { return asked_; }
  size_t answered() const { return answered_; }

  // What a keyring announces once a collection is unlocked or made.
  void announce() {
    // With no destination given, the signal goes to whoever subscribed. When this returns it has
    // been handed to the connection, but a client may not have received it yet.
    on_thread([&] {
      g_dbus_connection_emit_signal(connection(), nullptr, kServicePath,
                                    "org.freedesktop.Secret.Service", "CollectionChanged",
                                    g_variant_new("(o)", kCollectionPath), nullptr);
    });
  }

 private:
  static constexpr char kServicePath[] = "/org/freedesktop/secrets";
  static constexpr char kCollectionPath[] = "/org/freedesktop/secrets/collection/login";
  static constexpr char kSessionPath[] = "/org/freedesktop/secrets/session/s";

  struct Item {
    std::string path;
    std::map<std::string, std::string> attributes;
    std::string secret;
  };
  // An answer waiting for its time; `reply` null for the refusal of an encrypted session.
  struct Pending {
    GDBusMethodInvocation* invocation = nullptr;
    GVariant* reply = nullptr;
    // Null when the call is never to be answered; otherwise a reference of our own, released in
    // finish or in the destructor.
    GSource* source = nullptr;
    SlowSecretService* self = nullptr;
  };

  static void method(GDBusConnection*, const char*, const char*, const char*, const char* name,
                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<SlowSecretService*>(data);
    ++self->asked_;
    // The answer is computed now, not when it is due. A search therefore doesn't see items created
    // during its delay, and CreateItem stores its item even if the reply never goes out.
    auto* p = new Pending{invocation, self->answer(name, parameters), nullptr, self};
    // A new GVariant is floating; sinking it gives Pending a real reference that lasts until the
    // reply is sent.
    if (p->reply) g_variant_ref_sink(p->reply);
    self->pending_.push_back(p);
    // Read once per call, so a later set_delay leaves waiting answers alone. With kNever, asked()
    // goes up by one and answered() stays as it was.
    long long delay = self->delay_ms_;
    if (delay < 0) return;  // never answered
    p->source = g_timeout_source_new(static_cast<guint>(delay));
    g_source_set_callback(
        p->source,
        [](gpointer data) -> gboolean {
          auto* p = static_cast<Pending*>(data);
          p->self->finish(p);
          return G_SOURCE_REMOVE;
        },
        p, nullptr);
    // This is the peer's own context, so finish runs on the same thread as this method.
    g_source_attach(p->source, g_main_context_get_thread_default());
  }

  void finish(Pending* p) {
    if (p->reply)
      g_dbus_method_invocation_return_value(p->invocation, p->reply);
    else
      g_dbus_method_invocation_return_dbus_error(
          p->invocation, "org.freedesktop.DBus.Error.NotSupported", "plain sessions only");
    // Sending took its own reference, because the reply is no longer floating, so ours is still to
    // be dropped.
    if (p->reply) g_variant_unref(p->reply);
    g_source_unref(p->source);
    std::erase(pending_, p);
    delete p;
    // Counted after the reply is handed over, and refusals count too.
    ++answered_;
  }

  // Returns a floating reply, or null solely for a session algorithm other than plain, which
  // finish turns into the NotSupported error.
  GVariant* answer(std::string_view name, GVariant* parameters) {
    if (name == "OpenSession") {
      const char* algorithm = "";
      g_variant_get_child(parameters, 0, "&s", &algorithm);
      if (std::string_view(algorithm) != "plain") return nullptr;
      return g_variant_new("(@vo)", g_variant_new_variant(g_variant_new_string("")), kSessionPath);
    }
    if (name == "SearchItems") {
      GVariant* wanted = g_variant_get_child_value(parameters, 0);
      GVariantBuilder found;
      g_variant_builder_init(&found, G_VARIANT_TYPE("ao"));
      for (const auto& item : items_) {
        // An item matches when it has each wanted attribute with the same value; extra ones don't
        // matter. An item with a=1 and b=2 matches a=1 but not a=1, c=3, and an empty query
        // matches every item.
        bool all = true;
        GVariantIter it;
        g_variant_iter_init(&it, wanted);
        const char *key, *value;
        while (g_variant_iter_next(&it, "{&s&s}", &key, &value)) {
          auto at = item.attributes.find(key);
          all = all && at != item.attributes.end() && at->second == value;
        }
        if (all) g_variant_builder_add(&found, "o", item.path.c_str());
      }
      g_variant_unref(wanted);
      // The second list is for locked items, and it is empty because the collection always reports
      // itself unlocked.
      return g_variant_new("(@ao@ao)", g_variant_builder_end(&found),
                           g_variant_new_array(G_VARIANT_TYPE_OBJECT_PATH, nullptr, 0));
    }
    if (name == "GetSecrets") {
      GVariantBuilder secrets;
      g_variant_builder_init(&secrets, G_VARIANT_TYPE("a{o(oayays)}"));
      GVariantIter* paths = nullptr;
      // The requested session is skipped, and the replies name the fixed session path. Paths that
      // match no item are simply left out of the result.
      g_variant_get(parameters, "(ao&o)", &paths, nullptr);
      const char* path = nullptr;
      while (g_variant_iter_next(paths, "&o", &path))
        for (const auto& item : items_)
          if (item.path == path)
            g_variant_builder_add(&secrets, "{o(o@ay@ays)}", path, kSessionPath, bytes(""),
                                  bytes(item.secret), "application/octet-stream");
      g_variant_iter_free(paths);
      return g_variant_new("(@a{o(oayays)})", g_variant_builder_end(&secrets));
    }
    // The alias asked for isn't looked at: each one leads to the single collection.
    if (name == "ReadAlias") return g_variant_new("(o)", kCollectionPath);
    if (name == "CreateItem") {
      Item item;
      // Items are never removed, so size plus one gives a fresh path: the first ends in /login/1,
      // the second in /login/2.
      item.path = std::string(kCollectionPath) + "/" + std::to_string(items_.size() + 1);
      GVariant* properties = g_variant_get_child_value(parameters, 0);
      if (GVariant* attributes = g_variant_lookup_value(
              properties, "org.freedesktop.Secret.Item.Attributes", G_VARIANT_TYPE("a{ss}"))) {
        GVariantIter it;
        g_variant_iter_init(&it, attributes);
        const char *key, *value;
        while (g_variant_iter_next(&it, "{&s&s}", &key, &value)) item.attributes[key] = value;
        g_variant_unref(attributes);
      }
      g_variant_unref(properties);
      GVariant* secret = g_variant_get_child_value(parameters, 1);
      // The secret is a tuple of session, parameters, value and content type, so index 2 is the
      // value. In a plain session those bytes are the secret itself.
      GVariant* value = g_variant_get_child_value(secret, 2);
      gsize size = 0;
      const void* data = g_variant_get_fixed_array(value, &size, 1);
      // The data points into the variant, so it is copied before the unref. The explicit size
      // keeps zero bytes inside a secret.
      item.secret.assign(static_cast<const char*>(data), size);
      g_variant_unref(value);
      g_variant_unref(secret);
      items_.push_back(item);
      // The path "/" in the prompt's place tells the client that no prompt is needed.
      return g_variant_new("(oo)", item.path.c_str(), "/");
    }
    return g_variant_new("()");  // Close
  }

  static GVariant* bytes(const std::string& b) {
    return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, b.data(), b.size(), 1);
  }
  static GVariant* locked(GDBusConnection*, const char*, const char*, const char*, const char*,
                          GError**, gpointer) {
    return g_variant_new_boolean(FALSE);
  }

  GDBusNodeInfo* info_ = nullptr;
  std::vector<guint> ids_;
  // The peer's thread only.
  std::vector<Item> items_;
  std::vector<Pending*> pending_;
  std::atomic<long long> delay_ms_{0};
  std::atomic<size_t> asked_{0};
  std::atomic<size_t> answered_{0};
};

}  // namespace tovalo::testing
