// The user's data protection against a real Secret Service (gnome-keyring-daemon on a private
// bus, in a private home), and against services that are missing, locked, refusing, hanging or
// asking for a prompt: the key goes to the keyring only when that works without a prompt, and
// a blob opens only under the key source it names.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>

#include "accounts/vault.hpp"
#include "accounts_app.hpp"
#include "eventually.hpp"
#include "platform/linux/key_file_protection.hpp"
#include "platform/linux/user_data_protection.hpp"
#include "private_bus.hpp"
#include "slow_secret_service.hpp"
#include "temp_dir.hpp"

namespace tovalo::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kId[] = "test.tovalo.vault";
constexpr char kSecrets[] = "org.freedesktop.secrets";
constexpr char kServicePath[] = "/org/freedesktop/secrets";
constexpr char kService[] = "org.freedesktop.Secret.Service";

// A client connection of the test's own, to look at what the service holds.
class Client {
 public:
  explicit Client(const std::string& address) {
    connection_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (!connection_) throw std::runtime_error("can't connect to the test bus");
  }
  ~Client() {
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }

  // The reply, or none; the caller unrefs it.
  GVariant* call(const char* destination, const char* path, const char* interface,
                 const char* method, GVariant* parameters, const char* type) {
    return g_dbus_connection_call_sync(connection_, destination, path, interface, method,
                                       parameters, G_VARIANT_TYPE(type),
                                       G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, nullptr);
  }

  bool owned(const char* name) {
    GVariant* reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "NameHasOwner", g_variant_new("(s)", name), "(b)");
    gboolean owned = FALSE;
    if (reply) g_variant_get(reply, "(b)", &owned), g_variant_unref(reply);
    return owned;
  }

  // Our items: unlocked ones first, then the locked ones.
  std::pair<std::vector<std::string>, std::vector<std::string>> items() {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&b, "{ss}", "application", kId);
    GVariant* reply = call(kSecrets, kServicePath, kService, "SearchItems",
                           g_variant_new("(a{ss})", &b), "(aoao)");
    if (!reply) throw std::runtime_error("SearchItems failed");
    std::pair<std::vector<std::string>, std::vector<std::string>> out;
    GVariantIter *unlocked, *locked;
    g_variant_get(reply, "(aoao)", &unlocked, &locked);
    const char* path;
    while (g_variant_iter_next(unlocked, "&o", &path)) out.first.emplace_back(path);
    while (g_variant_iter_next(locked, "&o", &path)) out.second.emplace_back(path);
    g_variant_iter_free(unlocked);
    g_variant_iter_free(locked);
    g_variant_unref(reply);
    return out;
  }

  std::string item_property(const std::string& item, const char* name, const char* format) {
    GVariant* reply = call(kSecrets, item.c_str(), "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.freedesktop.Secret.Item", name), "(v)");
    if (!reply) return "<none>";
    GVariant* value;
    g_variant_get(reply, "(v)", &value);
    gchar* text = g_variant_print(value, FALSE);
    std::string out = format[0] == 's' ? g_variant_get_string(value, nullptr) : text;
    g_free(text);
    g_variant_unref(value);
    g_variant_unref(reply);
    return out;
  }

  // The item's secret as a plain session reads it.
  std::string secret_of(const std::string& item) {
    GVariant* session = call(kSecrets, kServicePath, kService, "OpenSession",
                             g_variant_new("(sv)", "plain", g_variant_new_string("")), "(vo)");
    if (!session) return "<no session>";
    GVariant* output;
    const char* path;
    g_variant_get(session, "(v&o)", &output, &path);
    g_variant_unref(output);
    GVariant* reply = call(kSecrets, item.c_str(), "org.freedesktop.Secret.Item", "GetSecret",
                           g_variant_new("(o)", path), "((oayays))");
    g_variant_unref(session);
    if (!reply) return "<no secret>";
    GVariant* value = g_variant_get_child_value(g_variant_get_child_value(reply, 0), 2);
    gsize size = 0;
    const char* bytes = static_cast<const char*>(g_variant_get_fixed_array(value, &size, 1));
    std::string out(bytes, size);
    g_variant_unref(value);
    g_variant_unref(reply);
    return out;
  }

  void lock_login() {
    GVariant* reply = call(kSecrets, kServicePath, kService, "Lock",
                           g_variant_new_parsed("([objectpath '/org/freedesktop/secrets/"
                                                "collection/login'],)"),
                           "(aoo)");
    if (!reply) throw std::runtime_error("Lock failed");
    g_variant_unref(reply);
  }

  // What the desktop's unlock dialog does: gnome-keyring's own call, no prompt.
  void unlock_login(const std::string& password) {
    GVariant* session = call(kSecrets, kServicePath, kService, "OpenSession",
                             g_variant_new("(sv)", "plain", g_variant_new_string("")), "(vo)");
    if (!session) throw std::runtime_error("OpenSession failed");
    GVariant* output;
    const char* path;
    g_variant_get(session, "(v&o)", &output, &path);
    g_variant_unref(output);
    auto bytes = [](const std::string& b) {
      return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, b.data(), b.size(), 1);
    };
    GVariant* reply =
        call(kSecrets, kServicePath, "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
             "UnlockWithMasterPassword",
             g_variant_new("(o(o@ay@ays))", "/org/freedesktop/secrets/collection/login", path,
                           bytes(""), bytes(password), "text/plain"),
             "()");
    g_variant_unref(session);
    if (!reply) throw std::runtime_error("UnlockWithMasterPassword failed");
    g_variant_unref(reply);
  }

  void delete_item(const std::string& item) {
    GVariant* reply =
        call(kSecrets, item.c_str(), "org.freedesktop.Secret.Item", "Delete", nullptr, "(o)");
    if (!reply) throw std::runtime_error("Delete failed");
    g_variant_unref(reply);
  }

 private:
  GDBusConnection* connection_ = nullptr;
};

// gnome-keyring-daemon serving the Secret Service on `bus`, in a home of its own, its login
// collection made (or unlocked) with a password given on standard input.
class Keyring {
 public:
  Keyring(const std::string& bus, const fs::path& home) {
    fs::create_directories(home / "run");
    ::chmod((home / "run").c_str(), 0700);
    std::vector<std::string> env = {
        "HOME=" + home.string(),
        "XDG_DATA_HOME=" + (home / "share").string(),
        "XDG_CONFIG_HOME=" + (home / "config").string(),
        "XDG_CACHE_HOME=" + (home / "cache").string(),
        "XDG_RUNTIME_DIR=" + (home / "run").string(),
        "DBUS_SESSION_BUS_ADDRESS=" + bus,
        std::string("PATH=") + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"),
    };
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv = {"gnome-keyring-daemon", "--foreground", "--unlock",
                                     "--components=secrets"};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);

    int in[2];
    if (pipe(in) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    int spawned =
        posix_spawnp(&pid_, "gnome-keyring-daemon", &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    if (spawned != 0) {
      close(in[1]);
      throw std::runtime_error("can't start gnome-keyring-daemon (scripts/bootstrap installs it)");
    }
    (void)!write(in[1], "pass", 4);
    close(in[1]);
    Client client(bus);
    if (!testing::eventually([&] { return client.owned(kSecrets); }))
      throw std::runtime_error("gnome-keyring-daemon never took the Secret Service's name");
  }
  ~Keyring() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = 0;
};

// A Secret Service that refuses everything, never answers, answers the key exchange with a
// value that must be refused, or offers only plain sessions and wants a prompt to make an item.
class FakeSecretService : public testing::PeerConnection {
 public:
  enum class Mode { refuse, hang, bad_exchange, prompt };

  FakeSecretService(const std::string& bus, Mode mode) : PeerConnection(bus), mode_(mode) {
    on_thread([&] {
      static const char kXml[] =
          "<node>"
          "<interface name='org.freedesktop.Secret.Service'>"
          " <method name='OpenSession'><arg type='s' direction='in'/><arg type='v' "
          "direction='in'/><arg type='v' direction='out'/><arg type='o' direction='out'/></method>"
          " <method name='SearchItems'><arg type='a{ss}' direction='in'/><arg type='ao' "
          "direction='out'/><arg type='ao' direction='out'/></method>"
          " <method name='ReadAlias'><arg type='s' direction='in'/><arg type='o' "
          "direction='out'/></method>"
          "</interface>"
          "<interface name='org.freedesktop.Secret.Collection'>"
          " <method name='CreateItem'><arg type='a{sv}' direction='in'/><arg type='(oayays)' "
          "direction='in'/><arg type='b' direction='in'/><arg type='o' direction='out'/><arg "
          "type='o' direction='out'/></method>"
          " <property name='Locked' type='b' access='read'/>"
          "</interface>"
          "<interface name='org.freedesktop.Secret.Prompt'>"
          " <method name='Prompt'><arg type='s' direction='in'/></method>"
          "</interface>"
          "</node>";
      info_ = g_dbus_node_info_new_for_xml(kXml, nullptr);
      static const GDBusInterfaceVTable vtable = {
          &FakeSecretService::method, &property, nullptr, {}};
      for (int i = 0; i < 3; ++i) {
        const char* path = i == 0   ? kServicePath
                           : i == 1 ? "/org/freedesktop/secrets/collection/c"
                                    : "/org/freedesktop/secrets/prompt/p";
        ids_.push_back(g_dbus_connection_register_object(connection(), path, info_->interfaces[i],
                                                         &vtable, this, nullptr, nullptr));
      }
    });
    own_name(kSecrets);
  }
  ~FakeSecretService() override {
    on_thread([&] {
      for (auto* held : held_)
        g_dbus_method_invocation_return_dbus_error(held, "org.freedesktop.DBus.Error.Failed",
                                                   "ending");
      for (auto id : ids_) g_dbus_connection_unregister_object(connection(), id);
      g_dbus_node_info_unref(info_);
    });
  }

  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  static void method(GDBusConnection*, const char*, const char*, const char*, const char* name,
                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeSecretService*>(data);
    {
      std::lock_guard lock(self->mutex_);
      self->calls_.emplace_back(name);
    }
    std::string_view m = name;
    if (self->mode_ == Mode::refuse)
      return g_dbus_method_invocation_return_dbus_error(
          invocation, "org.freedesktop.DBus.Error.AccessDenied", "refused");
    if (self->mode_ == Mode::hang) return self->held_.push_back(invocation);
    // An encrypted session answered with the public value 1 (a shared secret anyone knows), or
    // refused so that the client must fall back to a plain one.
    const char* algorithm = "";
    if (m == "OpenSession") g_variant_get_child(parameters, 0, "&s", &algorithm);
    if (m == "OpenSession" && std::string_view(algorithm) != "plain")
      return self->mode_ == Mode::bad_exchange
                 ? g_dbus_method_invocation_return_value(
                       invocation, g_variant_new_parsed(
                                       "(<[byte 1]>, objectpath '/org/freedesktop/secrets/s')"))
                 : g_dbus_method_invocation_return_dbus_error(
                       invocation, "org.freedesktop.DBus.Error.NotSupported", "plain only");
    if (m == "OpenSession")
      return g_dbus_method_invocation_return_value(
          invocation, g_variant_new_parsed("(<''>, objectpath '/org/freedesktop/secrets/s')"));
    if (m == "SearchItems")
      return g_dbus_method_invocation_return_value(invocation,
                                                   g_variant_new_parsed("(@ao [], @ao [])"));
    if (m == "ReadAlias")
      return g_dbus_method_invocation_return_value(
          invocation,
          g_variant_new_parsed("(objectpath '/org/freedesktop/secrets/collection/c',)"));
    if (m == "CreateItem")
      return g_dbus_method_invocation_return_value(
          invocation, g_variant_new_parsed("(objectpath '/', objectpath "
                                           "'/org/freedesktop/secrets/prompt/p')"));
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
  static GVariant* property(GDBusConnection*, const char*, const char*, const char*, const char*,
                            GError**, gpointer data) {
    auto* self = static_cast<FakeSecretService*>(data);
    std::lock_guard lock(self->mutex_);
    self->calls_.emplace_back("Get Locked");
    return g_variant_new_boolean(FALSE);
  }

  Mode mode_;
  GDBusNodeInfo* info_ = nullptr;
  std::vector<guint> ids_;
  std::vector<GDBusMethodInvocation*> held_;
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A blob that names the Secret Service as its key source, for the cases where none is reached.
const std::string kSecretServiceBlob = std::string("TVB1\x02", 5) + std::string(40, 'x');

class SecretServiceProtection : public ::testing::Test {
 protected:
  std::unique_ptr<DataProtection> protection(std::chrono::milliseconds timeout = 5000ms) {
    return make_user_data_protection(kId, key_file_, {bus_.address(), timeout});
  }
  static char source(const std::string& blob) { return blob.size() > 4 ? blob[4] : 0; }

  testing::TempDir dir_;
  fs::path key_file_ = dir_.path() / "share" / kId / "accounts.key";
  testing::PrivateBus bus_;
};

TEST_F(SecretServiceProtection, TheKeyIsAKeyringItemAndNoKeyFileIsWritten) {
  Keyring keyring(bus_.address(), dir_.path() / "home");
  Client client(bus_.address());
  std::string secret = R"({"google":{"refresh_token":"secret-refresh"}})";
  auto blob = protection()->protect(secret);
  ASSERT_TRUE(blob);
  EXPECT_EQ(source(*blob), '\x02');
  EXPECT_EQ(blob->find("secret-refresh"), std::string::npos);
  EXPECT_FALSE(fs::exists(key_file_.parent_path()));

  auto [items, locked] = client.items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_TRUE(locked.empty());
  EXPECT_EQ(client.item_property(items[0], "Label", "s"), "Tovalo accounts key");
  std::string attributes = client.item_property(items[0], "Attributes", "v");
  EXPECT_NE(attributes.find("'application': 'test.tovalo.vault'"), std::string::npos) << attributes;
  EXPECT_NE(attributes.find("'xdg:schema': 'test.tovalo.vault.AccountKey'"), std::string::npos)
      << attributes;
  // Sent over the encrypted session, stored as the bare key.
  EXPECT_EQ(client.secret_of(items[0]).size(), 32u);

  // The next run finds the same item: it opens the blob, and its saves make no second item.
  auto next = protection();
  EXPECT_EQ(next->unprotect(*blob), secret);
  auto again = next->protect("x");
  ASSERT_TRUE(again);
  EXPECT_EQ(source(*again), '\x02');
  EXPECT_EQ(client.items().first.size(), 1u);
  EXPECT_EQ(protection()->unprotect(*again), "x");

  // The key file's protection never opens it, even once it has a key of its own.
  auto file_only = make_key_file_protection(key_file_);
  ASSERT_TRUE(file_only->protect("y"));
  EXPECT_EQ(file_only->unprotect(*blob).error(), Unopened::not_ours);

  // Once the item is deleted its blobs are foreign for good.
  client.delete_item(items[0]);
  EXPECT_EQ(protection()->unprotect(*blob).error(), Unopened::not_ours);
}

TEST_F(SecretServiceProtection, AKeyFileVaultKeepsOpeningAndMovesToTheKeyringAtItsNextSave) {
  auto file = dir_.path() / "config" / "accounts.bin";
  accounts::Vault::load(file, make_key_file_protection(key_file_))
      ->store_google({"refresh", "client", "me@example.com"});
  std::string key_before = read_file(key_file_);
  ASSERT_EQ(source(read_file(file)), '\x01');

  Keyring keyring(bus_.address(), dir_.path() / "home");
  auto vault = accounts::Vault::load(file, protection());
  EXPECT_EQ(vault->found(), accounts::Vault::Found::opened);
  ASSERT_TRUE(vault->google());
  EXPECT_EQ(source(read_file(file)), '\x01');  // opening alone rewrites nothing
  vault->store_chatgpt({});
  EXPECT_EQ(source(read_file(file)), '\x02');
  // The key file is left as it was: the copies kept aside may still need it.
  EXPECT_EQ(read_file(key_file_), key_before);

  auto reopened = accounts::Vault::load(file, protection());
  EXPECT_EQ(reopened->found(), accounts::Vault::Found::opened);
  ASSERT_TRUE(reopened->google());
  EXPECT_EQ(reopened->google()->refresh_token, "refresh");
}

TEST_F(SecretServiceProtection, ALockedKeyringNeverPromptsAndItsVaultIsKeptForLater) {
  auto file = dir_.path() / "config" / "accounts.bin";
  Keyring keyring(bus_.address(), dir_.path() / "home");
  Client client(bus_.address());
  accounts::Vault::load(file, protection())->store_google({"refresh", "client", std::nullopt});
  std::string stored = read_file(file);
  ASSERT_EQ(source(stored), '\x02');
  client.lock_login();

  ::testing::internal::CaptureStderr();
  auto vault = accounts::Vault::load(file, protection());
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(vault->found(), accounts::Vault::Found::locked);
  EXPECT_EQ(err,
            "tovalo: can't open " + file.string() +
                " (the keyring holding its key is locked or not running); leaving it as it is and "
                "saving accounts once the keyring is unlocked\n");
  vault->store_google({"other", "client", std::nullopt});
  EXPECT_EQ(read_file(file), stored);
  EXPECT_FALSE(fs::exists(file.string() + ".unreadable"));

  // With nothing to open, a save under a locked keyring goes to the key file, unasked.
  auto blob = protection()->protect("x");
  ASSERT_TRUE(blob);
  EXPECT_EQ(source(*blob), '\x01');
  EXPECT_EQ(fs::file_size(key_file_), 32u);
  EXPECT_EQ(client.items().first.size(), 0u);
}

// The keyring announces its unlocking on the bus: the vault found locked then takes the run's
// sign-in into the file, next to what it held.
TEST_F(SecretServiceProtection, AnUnlockedKeyringIsAnnouncedAndTheVaultSavesThen) {
  auto file = dir_.path() / "config" / "accounts.bin";
  Keyring keyring(bus_.address(), dir_.path() / "home");
  Client client(bus_.address());
  accounts::Vault::load(file, protection())->store_google({"refresh", "client", std::nullopt});
  client.lock_login();

  std::shared_ptr<DataProtection> protector = protection();
  ::testing::internal::CaptureStderr();
  auto vault = accounts::Vault::load(file, protector);
  ASSERT_EQ(vault->found(), accounts::Vault::Found::locked);
  std::atomic<int> announced{0};
  protector->watch_key_store([&] { ++announced; });
  vault->store_chatgpt(accounts::Saved{});
  EXPECT_FALSE(vault->reopen());

  client.unlock_login("pass");
  EXPECT_TRUE(testing::eventually([&] { return announced.load() > 0; }))
      << "no announcement of the unlocked keyring reached the watcher";
  auto touched = vault->reopen();
  (void)::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(touched);
  auto reread = accounts::Vault::load(file, protection());
  EXPECT_EQ(reread->found(), accounts::Vault::Found::opened);
  EXPECT_TRUE(reread->google());
  EXPECT_TRUE(reread->chatgpt());
}

TEST_F(SecretServiceProtection, WithoutASecretServiceTheKeyFileServesAndNoneIsStarted) {
  // The test bus can start gnome-keyring on demand; nothing here may do so.
  Client client(bus_.address());
  for (const std::string& address : {bus_.address(), std::string("unix:path=/nonexistent")}) {
    SCOPED_TRACE(address);
    auto p = make_user_data_protection(kId, key_file_, {address, 5000ms});
    EXPECT_EQ(p->unprotect(kSecretServiceBlob).error(), Unopened::key_unavailable);
    auto blob = p->protect("plain");
    ASSERT_TRUE(blob);
    EXPECT_EQ(source(*blob), '\x01');
    EXPECT_EQ(p->unprotect(*blob), "plain");
  }
  EXPECT_FALSE(client.owned(kSecrets));
}

TEST_F(SecretServiceProtection, AServiceThatRefusesHangsOrWantsAPromptFallsBackInTime) {
  const struct {
    const char* name;
    FakeSecretService::Mode mode;
  } cases[] = {
      {"refuses", FakeSecretService::Mode::refuse},
      {"hangs", FakeSecretService::Mode::hang},
      {"answers the key exchange with a weak value", FakeSecretService::Mode::bad_exchange},
      {"wants a prompt", FakeSecretService::Mode::prompt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSecretService service(bus_.address(), c.mode);
    auto p = protection(300ms);
    auto start = std::chrono::steady_clock::now();
    // A service that answers and has no item of ours has lost the key; the others may have it.
    EXPECT_EQ(p->unprotect(kSecretServiceBlob).error(), c.mode == FakeSecretService::Mode::prompt
                                                            ? Unopened::not_ours
                                                            : Unopened::key_unavailable);
    auto blob = p->protect("plain");
    ASSERT_TRUE(blob);
    EXPECT_EQ(source(*blob), '\x01');
    // Two look-ups at most, each given up after one bounded call.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    auto calls = service.calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Prompt"), 0);
    if (c.mode == FakeSecretService::Mode::prompt) {
      EXPECT_EQ(std::count(calls.begin(), calls.end(), "CreateItem"), 1);
    }
    if (c.mode == FakeSecretService::Mode::bad_exchange) {
      EXPECT_EQ(std::count(calls.begin(), calls.end(), "SearchItems"), 0);
    }
  }
}

// A service that answers each call just inside the call's bound is given up at the look-up's:
// the blob is left for later, never opened late nor taken as foreign.
TEST_F(SecretServiceProtection, AServiceSlowAtEveryAnswerIsGivenUpAtTheLookUpsBound) {
  testing::SlowSecretService service(bus_.address());
  auto blob = protection()->protect("plain");
  ASSERT_TRUE(blob);
  ASSERT_EQ(source(*blob), '\x02');
  // The four calls of a read, 1.5 s each: 6 s, against a bound of 2 s.
  service.set_delay(1500ms);
  auto p = make_user_data_protection(kId, key_file_, {bus_.address(), 5000ms, 2000ms});
  auto start = std::chrono::steady_clock::now();
  auto opened = p->unprotect(*blob);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
  ASSERT_FALSE(opened) << "opened after the bound";
  EXPECT_EQ(opened.error(), Unopened::key_unavailable);
}

// The accounts while the key store never answers: the app is up at once and says it is loading;
// after the call's bound the stored account is neither lost nor shown, sign-ins are said not to
// be kept, and once the service answers and announces itself the account comes back.
TEST_F(SecretServiceProtection, AKeyStoreThatNeverAnswersKeepsTheStoredAccountsForWhenItDoes) {
  auto file = dir_.path() / "config" / "accounts.bin";
  testing::SlowSecretService service(bus_.address());
  accounts::Vault::load(file, protection())->store_google({"rt-old", "client-1", "me@example.com"});
  std::string stored = read_file(file);
  service.set_delay(testing::SlowSecretService::kNever);

  auto context = std::make_shared<accounts::AccountsContext>();
  context->accounts_wait = 200ms;
  std::unique_ptr<testing::HeadlessApp> host = std::make_unique<testing::HeadlessApp>(
      testing::accounts_test_context(kId), [&](framework::Builder& b) {
        testing::serve_accounts(b, context, file, protection(3000ms));
      });
  ASSERT_TRUE(host->built()) << host->build_error();
  auto status = [&] { return host->call("settings", "accounts_status").value_or("no reply"); };
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(status()["loading"], true);
  // A command that needs the account waits for it, within its bound.
  auto refresh = host->call("settings", "calendar_refresh");
  ASSERT_FALSE(refresh);
  EXPECT_EQ(refresh.error(), accounts::kAccountsOpening);

  ASSERT_TRUE(testing::accounts_in(*host));
  EXPECT_EQ(status().dump(),
            R"({"google":{"connected":false,"email":null,"busy":false,"error":null,)"
            R"("planUsage":false},"chatgpt":{"connected":false,"email":null,"busy":false,)"
            R"("error":null,"planUsage":false},"kept":false})");
  EXPECT_EQ(read_file(file), stored);

  service.set_delay(0ms);
  EXPECT_TRUE(testing::eventually(
      [&] {
        service.announce();
        return status()["google"]["connected"] == true;
      },
      testing::kStateWait, 200ms))
      << "the account never came back";
  (void)::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status()["google"]["email"], "me@example.com");
  EXPECT_FALSE(status().contains("kept"));
  host.reset();
  EXPECT_EQ(accounts::Vault::load(file, protection())->google()->refresh_token, "rt-old");
}

}  // namespace
}  // namespace tovalo::platform
