/*
 * Publishes a fake media player on a D-Bus connection so that tests can drive what a client sees
 * and check what it asks for. Test code stores a new state under mutex_ and then has announce()
 * broadcast it; announce() builds its values with property(), which also answers property reads,
 * so a signal and a read have the same form. Incoming method calls go through on_call(), which
 * logs the method name for calls() and leaves the playback state as it was. The objects are
 * registered before the bus name is taken, and the connection is stopped before the members those
 * callbacks use are destroyed.
 */
#pragma once
// A small MPRIS player of the test's own: it owns its bus name, answers the properties the
// watcher reads, announces changes as players do, and records the transport calls it gets.

#include "dbus_peers.hpp"

namespace tovalo::testing {

class TestPlayer : public PeerConnection {
 public:
  struct Track {
    std::string title;
    std::string artist;
    std::string art_url;  // empty: none
  };

  // An empty identity is sent as such: the watcher falls back to the desktop entry's id.
  TestPlayer(const std::string& address, std::string name, std::string desktop_entry,
             std::string identity = "")
      : PeerConnection(address),
        desktop_entry_(std::move(desktop_entry)),
        identity_(std::move(identity)) {
    // Registration runs through on_thread because GDBus delivers an object's calls in the
    // thread-default main context of the thread that registered it. Both interfaces share one
    // path, one vtable and this as user data, so on_call and on_get serve both.
    on_thread([&] {
      GError* error = nullptr;
      node_ = g_dbus_node_info_new_for_xml(kIntrospection, &error);
      for (const char* iface : {"org.mpris.MediaPlayer2", "org.mpris.MediaPlayer2.Player"})
        g_dbus_connection_register_object(connection(), "/org/mpris/MediaPlayer2",
                                          g_dbus_node_info_lookup_interface(node_, iface), &kVtable,
                                          this, nullptr, &error);
    });
    // Taken last: a client that reacts to the name appearing can read properties at once, so the
    // objects must already be there.
    own_name("org.mpris.MediaPlayer2." + name);
  }
  ~TestPlayer() override {
    // The base destructor would run only after mutex_, track_ and calls_ are gone, so the
    // connection is stopped here, while the callbacks' data still exists.
    stop();
    g_dbus_node_info_unref(node_);
  }

  // Track and status change under one lock, so a concurrent property read sees both old or both
  // new within its own lock, and one signal carries both.
  void play(Track track, const std::string& status = "Playing") {
    {
      std::lock_guard lock(mutex_);
      track_ = std::move(track);
      status_ = status;
    }
    // The lock is released before this, since announce() reaches property(), which locks the same
    // non-recursive mutex.
    on_thread([this] { announce({"Metadata", "PlaybackStatus"}); });
  }
  void set_status(const std::string& status) {
    {
      std::lock_guard lock(mutex_);
      status_ = status;
    }
    on_thread([this] { announce({"PlaybackStatus"}); });
  }
  // Returns a copy made under the lock, because on_call may append at the same time.
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  // GDBus checks calls and reads against this description before they reach the vtable, so a new
  // member has to be declared here as well as handled in property().
  static constexpr const char* kIntrospection = R"(
<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/><method name="Quit"/>
    <property name="Identity" type="s" access="read"/>
    <property name="DesktopEntry" type="s" access="read"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="PlayPause"/><method name="Next"/><method name="Previous"/>
    <method name="Play"/><method name="Pause"/><method name="Stop"/>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
</node>)";

  // Returns a new floating variant, which GDBus or the builder in announce() takes over. Names
  // without a branch fall through to TRUE, which answers the boolean properties; a new property of
  // another type needs its own branch.
  GVariant* property(const std::string& name) {
    std::lock_guard lock(mutex_);
    if (name == "Identity") return g_variant_new_string(identity_.c_str());
    if (name == "DesktopEntry") return g_variant_new_string(desktop_entry_.c_str());
    if (name == "PlaybackStatus") return g_variant_new_string(status_.c_str());
    if (name == "SupportedUriSchemes" || name == "SupportedMimeTypes")
      return g_variant_new_strv(nullptr, 0);
    if (name == "Metadata") {
      GVariantBuilder b;
      g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
      g_variant_builder_add(&b, "{sv}", "mpris:trackid",
                            g_variant_new_object_path("/org/tovalo/track/1"));
      // An empty title leaves the key out, whereas an empty artist is still sent, as an array
      // holding one empty string.
      if (!track_.title.empty())
        g_variant_builder_add(&b, "{sv}", "xesam:title",
                              g_variant_new_string(track_.title.c_str()));
      // The array ends in nullptr because the length -1 below tells GLib to count up to it.
      const gchar* artists[] = {track_.artist.c_str(), nullptr};
      g_variant_builder_add(&b, "{sv}", "xesam:artist", g_variant_new_strv(artists, -1));
      if (!track_.art_url.empty())
        g_variant_builder_add(&b, "{sv}", "mpris:artUrl",
                              g_variant_new_string(track_.art_url.c_str()));
      return g_variant_builder_end(&b);
    }
    return g_variant_new_boolean(TRUE);
  }

  // The names must belong to the Player interface, because the signal always names that one.
  void announce(std::vector<std::string> names) {
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE_VARDICT);
    for (auto& n : names) g_variant_builder_add(&changed, "{sv}", n.c_str(), property(n));
    // g_variant_new consumes the builder through its address, and the nullptr for "as" gives an
    // empty list of invalidated properties. The null destination makes this a broadcast.
    g_dbus_connection_emit_signal(
        connection(), nullptr, "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties",
        "PropertiesChanged",
        g_variant_new("(sa{sv}as)", "org.mpris.MediaPlayer2.Player", &changed, nullptr), nullptr);
  }

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                      const gchar* method, GVariant*, GDBusMethodInvocation* invocation,
                      gpointer self) {
    auto* player = static_cast<TestPlayer*>(self);
    {
      std::lock_guard lock(player->mutex_);
      player->calls_.emplace_back(method);
    }
    // A null value sends an empty reply, which suits these methods because none declares an out
    // argument. The name is logged first, so a caller that has its reply will find it in calls().
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
  static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                          const gchar* name, GError**, gpointer self) {
    return static_cast<TestPlayer*>(self)->property(name);
  }
  // Must stay below on_call and on_get, as an in-class initializer can use only members already
  // declared. There is no setter since the properties are all read-only.
  static constexpr GDBusInterfaceVTable kVtable = {on_call, on_get, nullptr, {}};

  GDBusNodeInfo* node_ = nullptr;
  const std::string desktop_entry_;
  const std::string identity_;
  mutable std::mutex mutex_;
  Track track_;
  std::string status_ = "Stopped";
  std::vector<std::string> calls_;
};

}  // namespace tovalo::testing
