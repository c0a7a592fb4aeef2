// A media player on the session bus for the benchmarks: it owns
// org.mpris.MediaPlayer2.benchplayer, answers the properties a media watcher reads, and plays one
// track without end (PlayPause and Pause pause it, Play plays it, each announced as players do),
// so the bar shows its media view while the benchmark measures. Runs until it is killed.
//
//   bench_player [Playing|Paused, default Playing]

#include <gio/gio.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// One status string drives the player: method calls change it, property reads report it, and a
// change is signalled to listeners. GDBus checks incoming calls against this XML and hands them to
// on_call and on_get, so a method or property must be declared here before a client can reach it.
// The main loop in main dispatches those callbacks on its own thread, which is why the shared
// status needs no lock.
const char* kIntrospection = R"(
<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/><method name="Quit"/>
    <property name="Identity" type="s" access="read"/>
    <property name="DesktopEntry" type="s" access="read"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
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

std::string status = "Playing";

// Returns a floating GVariant, which the caller takes over: GDBus when on_get returns it, the
// dictionary builder in announce.
GVariant* property(const gchar* name) {
  if (!std::strcmp(name, "Identity")) return g_variant_new_string("Bench player");
  if (!std::strcmp(name, "DesktopEntry")) return g_variant_new_string("benchplayer");
  if (!std::strcmp(name, "PlaybackStatus")) return g_variant_new_string(status.c_str());
  if (!std::strcmp(name, "Metadata")) {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&b, "{sv}", "mpris:trackid", g_variant_new_object_path("/bench/track/1"));
    g_variant_builder_add(&b, "{sv}", "xesam:title", g_variant_new_string("A long song"));
    // The MPRIS artist field is a list of strings even for one artist; the -1 length makes GLib
    // count up to the closing nullptr.
    const gchar* artists[] = {"The Bench", nullptr};
    g_variant_builder_add(&b, "{sv}", "xesam:artist", g_variant_new_strv(artists, -1));
    return g_variant_builder_end(&b);
  }
  if (!std::strcmp(name, "HasTrackList")) return g_variant_new_boolean(FALSE);
  // Only the Can... flags get this far, since GDBus rejects undeclared names first. A new property
  // of another type needs its own branch above, or it would answer with a boolean.
  return g_variant_new_boolean(TRUE);
}

void announce(GDBusConnection* bus) {
  GVariantBuilder changed;
  g_variant_builder_init(&changed, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&changed, "{sv}", "PlaybackStatus", property("PlaybackStatus"));
  // The null destination broadcasts to every subscriber. The final nullptr inside the tuple stands
  // for an empty list of invalidated properties, as the new value is sent along.
  g_dbus_connection_emit_signal(
      bus, nullptr, "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties",
      "PropertiesChanged",
      g_variant_new("(sa{sv}as)", "org.mpris.MediaPlayer2.Player", &changed, nullptr), nullptr);
}

// Serves both interfaces without looking at the interface name, which works because their method
// names don't overlap. Raise, Quit, Next and Previous get an empty reply and change nothing.
void on_call(GDBusConnection* bus, const gchar*, const gchar*, const gchar*, const gchar* method,
             GVariant*, GDBusMethodInvocation* invocation, gpointer) {
  // Kept so that a call without effect stays silent: Play while Playing sends no signal, while
  // PlayPause turns Playing into Paused and announces it.
  const std::string before = status;
  if (!std::strcmp(method, "PlayPause")) status = status == "Playing" ? "Paused" : "Playing";
  if (!std::strcmp(method, "Play")) status = "Playing";
  if (!std::strcmp(method, "Pause") || !std::strcmp(method, "Stop")) status = "Paused";
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (status != before) announce(bus);
}

GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                 GError**, gpointer) {
  return property(name);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) status = argv[1];
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::fprintf(stderr, "bench_player: no session bus: %s\n", error->message);
    return 2;
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, &error);
  static const GDBusInterfaceVTable vtable = {on_call, on_get, nullptr, {}};
  // Both interfaces are registered before the name is requested, so a client that reacts to the
  // name finds the object already there.
  for (const char* iface : {"org.mpris.MediaPlayer2", "org.mpris.MediaPlayer2.Player"})
    g_dbus_connection_register_object(bus, "/org/mpris/MediaPlayer2",
                                      g_dbus_node_info_lookup_interface(node, iface), &vtable,
                                      nullptr, nullptr, nullptr);
  g_bus_own_name_on_connection(bus, "org.mpris.MediaPlayer2.benchplayer",
                               G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr, nullptr, nullptr);
  g_main_loop_run(g_main_loop_new(nullptr, FALSE));
  return 0;
}
