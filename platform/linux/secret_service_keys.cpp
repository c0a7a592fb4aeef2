/*
 * Looks up encryption keys kept in the desktop's Secret Service over D-Bus, and can store a new
 * one when none is found. find_secret_service_keys opens a private connection, hands it to a
 * SecretBus, and works in a fixed order: check that the service runs, open a session, search by
 * attributes, read the unlocked items, perhaps create one. The session must come before any secret
 * moves, since its path and cipher go into the exchange. Failures aren't thrown or described; they
 * show as missing keys and in the result's flags.
 */
#include "secret_service_keys.hpp"

#include <gio/gio.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <string_view>

#include "gio_mpris_bus.hpp"
#include "secret_session.hpp"

namespace tovalo::platform {

namespace {

constexpr char kName[] = "org.freedesktop.secrets";
constexpr char kServicePath[] = "/org/freedesktop/secrets";
constexpr char kService[] = "org.freedesktop.Secret.Service";
constexpr char kLabel[] = "Tovalo accounts key";

// Copies the bytes into a floating variant, so the caller may wipe its buffer afterwards; the
// g_variant_new call it is passed to takes it over.
GVariant* bytes_variant(std::string_view bytes) {
  return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1);
}

// A view into the variant's own memory, valid only while the variant is held.
std::string_view bytes_of(GVariant* bytes) {
  gsize size = 0;
  const void* data = g_variant_get_fixed_array(bytes, &size, 1);
  return {static_cast<const char*>(data), size};
}

// One private connection for one look-up; every call bounded, and all of them together, so a
// service that answers each call just inside its bound can't stretch a look-up without end.
// None starts a service.
class SecretBus {
 public:
  // Takes over the caller's reference to the connection, which the destructor closes and releases.
  SecretBus(GDBusConnection* connection, std::chrono::milliseconds call_timeout,
            std::chrono::steady_clock::time_point deadline)
      : connection_(connection), call_timeout_(call_timeout), deadline_(deadline) {}
  ~SecretBus() {
    // Not waited for: the service ends the session with our connection anyway, and a slow one
    // would hold the look-up one more answer.
    if (!session_.empty())
      g_dbus_connection_call(connection_, kName, session_.c_str(), "org.freedesktop.Secret.Session",
                             "Close", nullptr, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1,
                             nullptr, nullptr, nullptr);
    // Queued behind the Close, which is written first.
    g_dbus_connection_close(connection_, nullptr, nullptr, nullptr);
    g_object_unref(connection_);
  }
  SecretBus(const SecretBus&) = delete;
  SecretBus& operator=(const SecretBus&) = delete;

  // Any failure reads as "not here now"; its D-Bus error name goes to `error_name` if asked.
  VariantRef call(const char* path, const char* interface, const char* method, GVariant* parameters,
                  const char* reply_type, const char* destination = kName,
                  std::string* error_name = nullptr) const {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline_ - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      // The call that would have consumed the floating parameters isn't made, so they are sunk and
      // freed here.
      if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
      return VariantRef(nullptr);
    }
    GError* error = nullptr;
    // Each call gets the smaller of its own bound and what is left: with 300 ms to the deadline
    // and a 2 s bound, it waits 300 ms. A reply of another type than reply_type comes back as an
    // error, so callers can unpack without checking.
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, destination, path, interface, method, parameters, G_VARIANT_TYPE(reply_type),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<int>(std::min(left, call_timeout_).count()),
        nullptr, &error);
    if (error) {
      if (error_name) {
        // Null for a local error such as a timeout, which leaves the name empty.
        gchar* name = g_dbus_error_get_remote_error(error);
        *error_name = name ? name : "";
        g_free(name);
      }
      g_error_free(error);
    }
    return VariantRef(reply);
  }

  // Asks the bus itself, not the service, whether the name has an owner. A failed call leaves
  // owned at FALSE, so it reads as not running.
  bool running() const {
    auto reply = call("/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                      g_variant_new("(s)", kName), "(b)", "org.freedesktop.DBus");
    gboolean owned = FALSE;
    if (reply) g_variant_get(reply.get(), "(b)", &owned);
    return owned;
  }

  // The encrypted session; a plain one only with a service that doesn't offer it (the bus is
  // the user's own, and whoever can read it could ask the service for the secret anyway).
  bool open_session() {
    std::string refused;
    if (auto dh = SecretSession::start()) {
      auto reply =
          call(kServicePath, kService, "OpenSession",
               g_variant_new("(sv)", SecretSession::kAlgorithm, bytes_variant(dh->public_key())),
               "(vo)", kName, &refused);
      if (reply) {
        GVariant* output = nullptr;
        const char* path = nullptr;
        g_variant_get(reply.get(), "(v&o)", &output, &path);
        // Stored before the key agreement is checked, so the destructor closes the session even
        // when finish fails.
        session_ = path;
        bool ok =
            g_variant_is_of_type(output, G_VARIANT_TYPE_BYTESTRING) && dh->finish(bytes_of(output));
        g_variant_unref(output);
        if (ok) crypto_ = std::move(dh);
        return ok;
      }
      // After a failed encrypted request, only this named refusal leads on to the plain session; a
      // timeout or another error ends the attempt, so a slow service isn't taken for one without
      // encryption.
      if (refused != "org.freedesktop.DBus.Error.NotSupported") return false;
    }
    auto reply = call(kServicePath, kService, "OpenSession",
                      g_variant_new("(sv)", "plain", g_variant_new_string("")), "(vo)");
    if (!reply) return false;
    GVariant* output = nullptr;
    const char* path = nullptr;
    g_variant_get(reply.get(), "(v&o)", &output, &path);
    session_ = path;
    g_variant_unref(output);
    return true;
  }
  const std::string& session() const { return session_; }

  // A secret as the session sends it: (session, parameters, value, content type); none when it
  // can't be encrypted.
  GVariant* secret(std::string_view plain) const {
    std::string parameters, value(plain);
    if (crypto_) {
      auto sealed = crypto_->encrypt(plain);
      if (!sealed) return nullptr;
      parameters = std::move(sealed->iv);
      // The plaintext copy is wiped before the assignment, which may free or reuse its buffer.
      OPENSSL_cleanse(value.data(), value.size());
      value = std::move(sealed->value);
    }
    GVariant* out = g_variant_new("(o@ay@ays)", session_.c_str(), bytes_variant(parameters),
                                  bytes_variant(value), "application/octet-stream");
    // Without crypto_ this still holds the plaintext; the variant already has its own copy.
    OPENSSL_cleanse(value.data(), value.size());
    return out;
  }
  // The secret's bytes; none when they don't decrypt.
  std::optional<std::string> open_secret(GVariant* secret) const {
    // Children follow the order secret() writes: 0 is the session, 1 the IV, 2 the value. Each one
    // fetched is a new reference, released below.
    GVariant* parameters = g_variant_get_child_value(secret, 1);
    GVariant* value = g_variant_get_child_value(secret, 2);
    std::optional<std::string> out;
    if (crypto_)
      out = crypto_->decrypt(bytes_of(parameters), bytes_of(value));
    else
      out = std::string(bytes_of(value));
    g_variant_unref(parameters);
    g_variant_unref(value);
    return out;
  }

 private:
  GDBusConnection* connection_;
  std::chrono::milliseconds call_timeout_;
  std::chrono::steady_clock::time_point deadline_;
  std::string session_;
  std::optional<SecretSession> crypto_;
};

// Search and creation both use this, so an item made here is found by the next look-up; changing
// either value would leave stored keys unfound. An identifier of "app" gives the schema
// "app.AccountKey".
GVariant* attributes(const std::string& identifier) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{ss}"));
  g_variant_builder_add(&b, "{ss}", "application", identifier.c_str());
  g_variant_builder_add(&b, "{ss}", "xdg:schema", (identifier + ".AccountKey").c_str());
  return g_variant_builder_end(&b);
}

// Copies each path, so the list outlives the reply it was read from.
std::vector<std::string> paths_of(GVariant* array) {
  std::vector<std::string> out;
  GVariantIter it;
  g_variant_iter_init(&it, array);
  const char* path = nullptr;
  while (g_variant_iter_next(&it, "&o", &path)) out.emplace_back(path);
  return out;
}

GVariant* path_array(const std::vector<std::string>& paths) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("ao"));
  for (const auto& p : paths) g_variant_builder_add(&b, "o", p.c_str());
  return g_variant_builder_end(&b);
}

// The 32-byte secrets of the items; false when the service wouldn't give them.
bool read_keys(const SecretBus& bus, const std::vector<std::string>& items,
               std::vector<Key>& keys) {
  auto reply =
      bus.call(kServicePath, kService, "GetSecrets",
               g_variant_new("(@aoo)", path_array(items), bus.session().c_str()), "(a{o(oayays)})");
  if (!reply) return false;
  GVariant* secrets = g_variant_get_child_value(reply.get(), 0);
  GVariantIter it;
  g_variant_iter_init(&it, secrets);
  GVariant* secret = nullptr;
  // The @ yields an owned reference for each entry, hence the unref on every pass; the item's path
  // is skipped.
  while (g_variant_iter_next(&it, "{&o@(oayays)}", nullptr, &secret)) {
    auto bytes = bus.open_secret(secret);
    // A secret that doesn't decrypt or isn't 32 bytes long is passed over without failing the
    // read, so the result can be true with no key added.
    if (bytes && bytes->size() == std::tuple_size_v<Key>) {
      Key key{};
      std::memcpy(key.data(), bytes->data(), key.size());
      keys.push_back(key);
      OPENSSL_cleanse(key.data(), key.size());
    }
    if (bytes) OPENSSL_cleanse(bytes->data(), bytes->size());
    g_variant_unref(secret);
  }
  g_variant_unref(secrets);
  return true;
}

// A new key item in the default collection; none when there is no default collection, it is
// locked, or the service wants a prompt (which is never shown).
std::optional<Key> create_key_item(const SecretBus& bus, const std::string& identifier) {
  auto alias =
      bus.call(kServicePath, kService, "ReadAlias", g_variant_new("(s)", "default"), "(o)");
  if (!alias) return std::nullopt;
  const char* collection = nullptr;
  g_variant_get(alias.get(), "(&o)", &collection);
  // The service answers "/" when no collection has the alias.
  if (std::string_view(collection) == "/") return std::nullopt;
  auto locked =
      bus.call(collection, "org.freedesktop.DBus.Properties", "Get",
               g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"), "(v)");
  if (!locked) return std::nullopt;
  GVariant* value = nullptr;
  g_variant_get(locked.get(), "(v)", &value);
  // A value that isn't a boolean counts as locked, so nothing is created on an unclear answer.
  bool is_locked =
      !g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) || g_variant_get_boolean(value);
  g_variant_unref(value);
  if (is_locked) return std::nullopt;

  auto key = random_key();
  if (!key) return std::nullopt;
  GVariant* secret =
      bus.secret(std::string_view(reinterpret_cast<const char*>(key->data()), key->size()));
  if (!secret) return std::nullopt;
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&props, "{sv}", "org.freedesktop.Secret.Item.Label",
                        g_variant_new_string(kLabel));
  g_variant_builder_add(&props, "{sv}", "org.freedesktop.Secret.Item.Attributes",
                        attributes(identifier));
  // Never replace: an item of ours that we couldn't see still opens older blobs.
  auto created = bus.call(
      collection, "org.freedesktop.Secret.Collection", "CreateItem",
      g_variant_new("(@a{sv}@(oayays)b)", g_variant_builder_end(&props), secret, FALSE), "(oo)");
  if (!created) return std::nullopt;
  const char* item = nullptr;
  const char* prompt = nullptr;
  g_variant_get(created.get(), "(&o&o)", &item, &prompt);
  // A prompt path other than "/" means the item waits on the user. The key is handed out only when
  // an item exists, since data sealed under a key nobody kept couldn't be opened again.
  if (std::string_view(prompt) != "/" || std::string_view(item) == "/") return std::nullopt;
  return key;
}

}  // namespace

SecretServiceKeys find_secret_service_keys(const std::string& identifier,
                                           const SecretServiceOptions& options, bool create) {
  SecretServiceKeys out;
  // Taken before connecting, so the time spent opening the bus counts against the whole look-up.
  auto deadline = std::chrono::steady_clock::now() + options.look_up_timeout;
  auto connection = open_private_session_bus(options.bus_address, options.call_timeout);
  if (!connection) return out;
  SecretBus bus(*connection, options.call_timeout, deadline);
  if (!bus.running() || !bus.open_session()) return out;
  auto found = bus.call(kServicePath, kService, "SearchItems",
                        g_variant_new("(@a{ss})", attributes(identifier)), "(aoao)");
  if (!found) return out;
  // Set only once the search has answered; the returns above leave it as it was.
  out.reachable = true;
  GVariant* unlocked = g_variant_get_child_value(found.get(), 0);
  GVariant* locked = g_variant_get_child_value(found.get(), 1);
  auto items = paths_of(unlocked);
  out.locked = g_variant_n_children(locked) > 0;
  g_variant_unref(unlocked);
  g_variant_unref(locked);
  // A failed read is treated as locked: matching items exist, and a second key mustn't be made
  // just because they couldn't be read.
  if (!items.empty() && !read_keys(bus, items, out.keys)) out.locked = true;
  // Unlocked items whose secrets were all unusable don't prevent a new key, but one locked match
  // does. If creation fails, keys stays empty.
  if (create && out.keys.empty() && !out.locked) {
    if (auto key = create_key_item(bus, identifier)) {
      out.keys.push_back(*key);
      OPENSSL_cleanse(key->data(), key->size());
    }
  }
  return out;
}

}  // namespace tovalo::platform
