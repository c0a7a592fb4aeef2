/*
 * Presents the media players on the session bus as sessions that can be read, controlled and
 * watched. A listing resolves each player name to the connection that owns it, drops repeats and
 * the program's own processes, and reuses session objects that somebody still holds. From then on
 * a session talks to its player by that connection's unique name, over a bus object shared by all
 * sessions. Reads and commands block the caller, while change handlers run on the bus's signal
 * thread. The listing and each session have a mutex of their own for what they remember.
 */
#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>

#include "desktop_entries_files.hpp"
#include "gio_mpris_artwork.hpp"
#include "gio_mpris_bus.hpp"
#include "platform/linux/desktop_entries.hpp"
#include "platform/linux/gio_mpris.hpp"

namespace tovalo::platform {

namespace {

constexpr const char* kPath = "/org/mpris/MediaPlayer2";
// Serves as an interface name for the properties and, when watching for players, as the namespace
// their bus names lie in.
constexpr const char* kRoot = "org.mpris.MediaPlayer2";
constexpr const char* kPlayer = "org.mpris.MediaPlayer2.Player";
constexpr std::string_view kNamePrefix = "org.mpris.MediaPlayer2.";
// playerctld re-publishes whichever player is active; listing it would show that one twice.
constexpr std::string_view kProxyName = "org.mpris.MediaPlayer2.playerctld";

// The player's part of the bus name; "vlc" of "org.mpris.MediaPlayer2.vlc.instance4242".
std::string name_suffix(const std::string& bus_name) {
  // The name must be at least as long as the prefix, or substr throws; sessions() lets only longer
  // ones through. The prefix has 23 characters, so the example leaves "vlc.instance4242", which is
  // cut at position 3.
  std::string suffix = bus_name.substr(kNamePrefix.size());
  if (size_t at = suffix.find(".instance"); at != std::string::npos) suffix.resize(at);
  return suffix;
}

std::string string_value(GVariant* value) {
  // Null stands for a missing key or value and gives an empty string, as does a wrong type, so
  // callers needn't check either.
  if (!value || !g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) return {};
  return g_variant_get_string(value, nullptr);
}

// xesam:artist is a list of names; some players send one string instead.
std::string artist_value(GVariant* value) {
  if (!value) return {};
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
    return g_variant_get_string(value, nullptr);
  if (!g_variant_is_of_type(value, G_VARIANT_TYPE_STRING_ARRAY)) return {};
  std::string out;
  gsize n = 0;
  // Only the array is allocated here; its strings still belong to the variant. Hence the plain
  // g_free, and the copying before it. Two names "A" and "B" give "A, B".
  const gchar** names = g_variant_get_strv(value, &n);
  for (gsize i = 0; i < n; ++i) {
    if (i > 0) out += ", ";
    out += names[i];
  }
  g_free(names);
  return out;
}

// Whether a PropertiesChanged of the player interface names the property.
bool names_property(GVariant* parameters, const char* property) {
  // The parts are the interface, the changed values and the names of invalidated properties. The
  // interface isn't compared, because both subscriptions that use this already match it as their
  // first argument.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return false;
  VariantRef changed(g_variant_get_child_value(parameters, 1));
  VariantRef invalidated(g_variant_get_child_value(parameters, 2));
  VariantRef value(g_variant_lookup_value(changed.get(), property, nullptr));
  if (value) return true;
  // A player may announce a change without sending the new value; the property is then found only
  // in this list.
  gsize n = 0;
  const gchar** names = g_variant_get_strv(invalidated.get(), &n);
  bool found = false;
  for (gsize i = 0; i < n && !found; ++i) found = g_strcmp0(names[i], property) == 0;
  g_free(names);
  return found;
}

// The parent of a process, from /proc; none when it can't be read.
std::optional<pid_t> parent_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The command name may hold spaces and parentheses; the fields after it follow the last ")".
  size_t end = text.rfind(')');
  if (end == std::string::npos) return std::nullopt;
  // For "42 (a) b) S 7 1" this reads " S 7 1": the state is "S" and the parent 7. A file that
  // can't be opened gives an empty text and has already ended above.
  std::istringstream rest(text.substr(end + 1));
  std::string state;
  long parent = 0;
  if (!(rest >> state >> parent)) return std::nullopt;
  return static_cast<pid_t>(parent);
}

// Whether a process was started by this one, however deep: the web view's own processes.
bool started_by_us(pid_t pid) {
  const pid_t self = getpid();
  // With this process at 100 and a chain 300, 200, 100, the second step finds it. The walk ends at
  // pid 1 or below, and the depth limit ends it even if processes come and go, and pids are
  // reused, meanwhile.
  for (int depth = 0; depth < 32 && pid > 1; ++depth) {
    auto parent = parent_of(pid);
    if (!parent) return false;
    if (*parent == self) return true;
    pid = *parent;
  }
  return false;
}

// One player, bound to the connection that owned its name when it was listed. A player that
// restarts has another unique name and gets another object; calls through this one then fail. The
// application id and display name are asked once and kept, while status and metadata are read anew
// on each request.
class GioMprisSession final : public MediaSession {
 public:
  GioMprisSession(std::shared_ptr<GioSignalBus> bus, std::string bus_name, std::string owner,
                  const GioMprisOptions& options)
      : bus_(std::move(bus)),
        bus_name_(std::move(bus_name)),
        owner_(std::move(owner)),
        options_(options) {}

  ~GioMprisSession() override {
    std::lock_guard lock(mutex_);
    // The bus is shared and may live on, so subscriptions left behind would keep calling handlers
    // for a session that is gone.
    for (auto& [token, id] : subscriptions_) bus_->unsubscribe(id);
  }

  const std::string& bus_name() const { return bus_name_; }

  std::string identity() const override { return owner_; }

  std::optional<std::string> source_app_id() override {
    std::lock_guard lock(mutex_);
    if (!source_id_) {
      // The lock is held during the call, so that a second caller waits for the answer instead of
      // asking again. A failed call counts like an empty entry: the fallback from the bus name is
      // kept for the life of the object.
      auto entry = bus_->get_property(owner_, kPath, kRoot, "DesktopEntry");
      std::string id = entry ? string_value(entry->get()) : std::string();
      source_id_ = id.empty() ? name_suffix(bus_name_) : id;
    }
    return *source_id_;
  }

  // The player's Identity, else the Name of its desktop entry: "Spotify" for the Flatpak's
  // com.spotify.Client, "Chromium" where a table would guess "Chrome".
  std::optional<std::string> display_name() override {
    std::lock_guard lock(mutex_);
    if (!display_name_) {
      auto identity = bus_->get_property(owner_, kPath, kRoot, "Identity");
      std::string name = identity ? string_value(identity->get()) : std::string();
      if (name.empty()) {
        auto entry = bus_->get_property(owner_, kPath, kRoot, "DesktopEntry");
        std::string id = entry ? string_value(entry->get()) : std::string();
        if (!id.empty())
          if (auto found = find_desktop_entry(xdg_data_dirs(), id)) name = found->name;
      }
      // An empty name is stored too. It means that both sources were tried without result, unlike
      // an unset value, and so spares further calls; callers get none for it.
      display_name_ = std::move(name);
    }
    if (display_name_->empty()) return std::nullopt;
    return *display_name_;
  }

  tl::expected<PlaybackStatus, OsError> playback_status() override {
    auto value = bus_->get_property(owner_, kPath, kPlayer, "PlaybackStatus");
    if (!value) return tl::unexpected(value.error());
    std::string status = string_value(value->get());
    if (status == "Playing") return PlaybackStatus::Playing;
    if (status == "Paused") return PlaybackStatus::Paused;
    if (status == "Stopped") return PlaybackStatus::Stopped;
    // Reached for any other spelling, "playing" included, and for a value that isn't a string. No
    // system or bus error lies behind it, hence the code 0.
    return tl::unexpected(OsError{"unknown playback status", 0});
  }

  tl::expected<MediaProperties, OsError> media_properties() override {
    // Metadata has a time-out of its own; if that is zero, call() uses the general one.
    auto value = bus_->get_property(owner_, kPath, kPlayer, "Metadata", options_.metadata_timeout);
    if (!value) return tl::unexpected(value.error());
    MediaProperties out;
    // Values of the wrong type count as absent, like the keys a player leaves out.
    if (!g_variant_is_of_type(value->get(), G_VARIANT_TYPE_VARDICT)) return out;
    // Looked up without a type, so that the helpers judge it: the artist may be a string or a
    // list. A missing key gives null, which they accept.
    VariantRef title(g_variant_lookup_value(value->get(), "xesam:title", nullptr));
    VariantRef artist(g_variant_lookup_value(value->get(), "xesam:artist", nullptr));
    VariantRef art(g_variant_lookup_value(value->get(), "mpris:artUrl", nullptr));
    out.title = string_value(title.get());
    out.artist = artist_value(artist.get());
    // May read a remote image on the calling thread, so this method can take longer than the
    // metadata time-out alone.
    out.thumbnail = mpris_thumbnail(string_value(art.get()), options_.remote_art_timeout);
    return out;
  }

  tl::expected<EventToken, OsError> add_media_properties_changed(
      SessionEventHandler handler) override {
    return watch("Metadata", std::move(handler));
  }
  tl::expected<EventToken, OsError> add_playback_info_changed(
      SessionEventHandler handler) override {
    return watch("PlaybackStatus", std::move(handler));
  }
  void remove_media_properties_changed(EventToken token) override { unwatch(token); }
  void remove_playback_info_changed(EventToken token) override { unwatch(token); }

  tl::expected<bool, OsError> try_toggle_play_pause() override { return transport("PlayPause"); }
  tl::expected<bool, OsError> try_skip_next() override { return transport("Next"); }
  tl::expected<bool, OsError> try_skip_previous() override { return transport("Previous"); }

 private:
  tl::expected<EventToken, OsError> watch(const char* property, SessionEventHandler handler) {
    std::string name = property;
    // The signal covers every property of the player interface, so each watcher is woken for all
    // of them and filters by name: a volume change alone runs neither a metadata nor a status
    // handler. The handler may already run before the caller has its token.
    guint id = bus_->subscribe(owner_.c_str(), "org.freedesktop.DBus.Properties",
                               "PropertiesChanged", kPath, kPlayer, G_DBUS_SIGNAL_FLAGS_NONE,
                               [name, handler = std::move(handler)](GVariant* parameters) {
                                 if (names_property(parameters, name.c_str())) handler();
                               });
    if (id == 0) return tl::unexpected(OsError{"can't subscribe", 0});
    // Locked only after subscribing. subscribe() waits for the signal thread, and a handler
    // running there may itself want this mutex; holding it across the wait could block both for
    // good.
    std::lock_guard lock(mutex_);
    // The counter is raised first, so the first token is 1.
    subscriptions_[++next_token_] = id;
    return next_token_;
  }

  void unwatch(EventToken token) {
    std::lock_guard lock(mutex_);
    auto found = subscriptions_.find(token);
    // An unknown token, or one already removed, is ignored, so removing twice does no harm.
    if (found == subscriptions_.end()) return;
    bus_->unsubscribe(found->second);
    subscriptions_.erase(found);
  }

  // MPRIS transport calls answer nothing; a player that can't is told so by its own error.
  tl::expected<bool, OsError> transport(const char* method) {
    auto reply = bus_->call(owner_, kPath, kPlayer, method, nullptr, nullptr);
    if (!reply) return tl::unexpected(reply.error());
    // True means that the player answered without an error, not that playback has changed; that
    // shows in playback_status() or in a change signal.
    return true;
  }

  // Shared ownership keeps the connection and its signal thread running while a session is held,
  // even after the GioMprisSessions that made it is gone.
  std::shared_ptr<GioSignalBus> bus_;
  const std::string bus_name_;
  const std::string owner_;
  const GioMprisOptions options_;
  std::mutex mutex_;
  std::optional<std::string> source_id_;
  std::optional<std::string> display_name_;
  std::map<EventToken, guint> subscriptions_;
  EventToken next_token_ = 0;
};

}  // namespace

struct GioMprisSessions::Impl {
  std::shared_ptr<GioSignalBus> bus;
  GioMprisOptions options;
  std::mutex mutex;
  // One object per player while anyone holds it, so a player's desktop entry is asked once.
  std::map<std::pair<std::string, std::string>, std::weak_ptr<GioMprisSession>> known;
  // Connections of our own web process: WebKit announces a page's audio as a player, and the
  // program's own chime is nobody's media. A unique name is never reused, so each is asked once.
  std::set<std::string> ours;
  std::set<std::string> not_ours;
  std::vector<guint> subscriptions;

  // The caller must hold the mutex, since both sets are read and changed here. When the bus gives
  // no process id, the connection counts as not ours and is remembered so.
  bool owned_by_us(const std::string& unique) {
    if (ours.count(unique)) return true;
    if (not_ours.count(unique)) return false;
    auto reply =
        bus->call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                  "GetConnectionUnixProcessID", g_variant_new("(s)", unique.c_str()), "(u)");
    bool mine = false;
    if (reply) {
      guint32 pid = 0;
      g_variant_get(reply->get(), "(u)", &pid);
      mine = started_by_us(static_cast<pid_t>(pid));
    }
    // Bounded: names of players gone long ago are forgotten with the rest.
    if (ours.size() + not_ours.size() > 1024) {
      // The check comes before the insertion: the sets grow to 1025 names together, and the next
      // new one empties both and is then stored alone. Forgotten names that still exist are simply
      // asked again.
      ours.clear();
      not_ours.clear();
    }
    (mine ? ours : not_ours).insert(unique);
    return mine;
  }
};

GioMprisSessions::GioMprisSessions(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

GioMprisSessions::~GioMprisSessions() {
  // Needed although the object is going away: sessions still held elsewhere keep the same bus, and
  // these handlers with it, alive.
  for (guint id : impl_->subscriptions) impl_->bus->unsubscribe(id);
}

tl::expected<std::shared_ptr<GioMprisSessions>, OsError> GioMprisSessions::request(
    GioMprisOptions options) {
  auto bus = GioSignalBus::open(options.call_timeout);
  if (!bus) return tl::unexpected(bus.error());
  auto impl = std::make_shared<Impl>();
  impl->bus = std::move(*bus);
  impl->options = options;
  return std::make_shared<GioMprisSessions>(std::move(impl));
}

tl::expected<std::vector<std::shared_ptr<MediaSession>>, OsError> GioMprisSessions::sessions() {
  auto& bus = *impl_->bus;
  auto listed = bus.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "ListNames", nullptr, "(as)");
  if (!listed) return tl::unexpected(listed.error());
  std::vector<std::string> names;
  {
    GVariantIter* iter = nullptr;
    const gchar* name = nullptr;
    g_variant_get(listed->get(), "(as)", &iter);
    while (g_variant_iter_loop(iter, "&s", &name)) {
      std::string_view n = name;
      // Strictly longer than the prefix, so that something is left for name_suffix() to return.
      // The names are copied because the strings belong to the reply.
      if (n.size() > kNamePrefix.size() && n.substr(0, kNamePrefix.size()) == kNamePrefix &&
          n != kProxyName)
        names.emplace_back(n);
    }
    g_variant_iter_free(iter);
  }
  // The bus lists names in no particular order.
  std::sort(names.begin(), names.end());

  std::vector<std::shared_ptr<MediaSession>> out;
  std::vector<std::string> owners;
  std::map<std::pair<std::string, std::string>, std::weak_ptr<GioMprisSession>> still_known;
  // Held across the bus calls below, so concurrent listings run one after the other and can't make
  // two objects for one player.
  std::lock_guard lock(impl_->mutex);
  for (const auto& name : names) {
    auto owner = bus.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "GetNameOwner", g_variant_new("(s)", name.c_str()), "(s)");
    if (!owner) continue;  // gone since the list was made
    const gchar* unique = nullptr;
    g_variant_get(owner->get(), "(&s)", &unique);
    // One connection may own several names, say "org.mpris.MediaPlayer2.vlc" and the same with
    // ".instance4242". Only the first in sorted order is listed, which keeps the choice the same
    // from one listing to the next.
    if (std::find(owners.begin(), owners.end(), unique) != owners.end()) continue;
    owners.emplace_back(unique);
    if (impl_->owned_by_us(unique)) continue;
    // Name and owner together: a player restarted under its old name must not get the object bound
    // to its former connection.
    auto key = std::make_pair(name, std::string(unique));
    std::shared_ptr<GioMprisSession> session;
    if (auto found = impl_->known.find(key); found != impl_->known.end())
      session = found->second.lock();
    if (!session)
      session = std::make_shared<GioMprisSession>(impl_->bus, name, unique, impl_->options);
    still_known[key] = session;
    out.push_back(std::move(session));
  }
  // Replacing the map drops players that have left. A listing that failed returned earlier and
  // leaves the old map as it was.
  impl_->known = std::move(still_known);
  return out;
}

std::shared_ptr<MediaSession> GioMprisSessions::current_session() { return nullptr; }

tl::expected<void, OsError> GioMprisSessions::on_sessions_changed(SessionEventHandler handler) {
  // The namespace matches the root name and those below it after a dot, so ".vlc" counts but
  // "MediaPlayer2x" doesn't. It also lets through players that sessions() leaves out, so the
  // handler may run although the list stays the same.
  guint id = impl_->bus->subscribe("org.freedesktop.DBus", "org.freedesktop.DBus",
                                   "NameOwnerChanged", "/org/freedesktop/DBus", kRoot,
                                   G_DBUS_SIGNAL_FLAGS_MATCH_ARG0_NAMESPACE,
                                   [handler = std::move(handler)](GVariant*) { handler(); });
  if (id == 0) return tl::unexpected(OsError{"can't subscribe to the bus's names", 0});
  // Taken after subscribing for the same reason as in watch(): a handler on the signal thread may
  // be waiting for this mutex inside sessions().
  std::lock_guard lock(impl_->mutex);
  impl_->subscriptions.push_back(id);
  return {};
}

// No player is current here, but which one is worth showing changes as players start and stop:
// a change of any player's playback status is told like a change of the current session.
tl::expected<void, OsError> GioMprisSessions::on_current_session_changed(
    SessionEventHandler handler) {
  // A null sender matches every connection; the path and the interface as first argument narrow it
  // to players, including those that start later.
  guint id = impl_->bus->subscribe(nullptr, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                                   kPath, kPlayer, G_DBUS_SIGNAL_FLAGS_NONE,
                                   [handler = std::move(handler)](GVariant* parameters) {
                                     if (names_property(parameters, "PlaybackStatus")) handler();
                                   });
  if (id == 0) return tl::unexpected(OsError{"can't subscribe to the players' states", 0});
  std::lock_guard lock(impl_->mutex);
  impl_->subscriptions.push_back(id);
  return {};
}

bool GioMprisSessions::reports_every_change() const { return true; }

}  // namespace tovalo::platform
