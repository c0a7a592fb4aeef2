#include "platform/linux/user_data_protection.hpp"

#include <openssl/crypto.h>

#include <mutex>
#include <optional>

#include "gio_mpris_bus.hpp"
#include "key_file.hpp"
#include "secret_service_keys.hpp"

namespace tovalo::platform {

namespace {

class UserDataProtection final : public DataProtection {
 public:
  UserDataProtection(std::string identifier, std::filesystem::path key_file,
                     SecretServiceOptions options)
      : identifier_(std::move(identifier)),
        key_file_(std::move(key_file)),
        options_(std::move(options)) {}
  ~UserDataProtection() override {
    watch_.reset();  // its thread ends before the keys go
    if (looked_up_)
      for (auto& key : looked_up_->keys) OPENSSL_cleanse(key.data(), key.size());
    if (file_key_) OPENSSL_cleanse(file_key_->data(), file_key_->size());
    if (save_key_) OPENSSL_cleanse(save_key_->first.data(), save_key_->first.size());
  }

  std::optional<std::string> protect(std::string_view plain) override {
    std::lock_guard lock(mutex_);
    if (!save_key_) save_key_ = choose_save_key();
    if (!save_key_) return std::nullopt;
    return seal(save_key_->first, save_key_->second, plain);
  }

  // The Secret Service tells of an unlocked collection by its signals (the collection's
  // PropertiesChanged, the service's CollectionChanged), and of a start by taking its name.
  void watch_key_store(std::function<void()> changed) override {
    auto bus = GioSignalBus::open(options_.call_timeout, options_.bus_address);
    if (!bus) return;  // no bus: no keyring can come either
    auto notify = [this, changed = std::move(changed)](GVariant*) {
      forget_what_was_out_of_reach();
      changed();
    };
    (*bus)->subscribe(kSecretsName, nullptr, nullptr, nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                      notify);
    (*bus)->subscribe("org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                      "/org/freedesktop/DBus", kSecretsName, G_DBUS_SIGNAL_FLAGS_NONE, notify);
    std::lock_guard lock(mutex_);
    watch_ = std::move(*bus);
  }

  tl::expected<std::string, Unopened> unprotect(std::string_view blob) override {
    auto source = sealed_source(blob);
    if (!source) return tl::unexpected(Unopened::not_ours);
    std::lock_guard lock(mutex_);
    if (*source == KeySource::key_file) {
      if (!file_key_) {
        auto key = read_key_file(key_file_);
        if (key)
          file_key_ = *key;
        else
          report_key_file(key_file_, key.error(), said_);
      }
      if (file_key_)
        if (auto plain = open_sealed(*file_key_, blob)) return std::move(*plain);
      return tl::unexpected(Unopened::not_ours);
    }
    if (!looked_up_) looked_up_ = find_secret_service_keys(identifier_, options_, false);
    if (!looked_up_->reachable) return tl::unexpected(Unopened::key_unavailable);
    for (const auto& key : looked_up_->keys) {
      if (auto plain = open_sealed(key, blob)) {
        if (!save_key_) save_key_ = {key, KeySource::secret_service};
        return std::move(*plain);
      }
    }
    // Our item was deleted: that key is gone for good. A locked one may open it later.
    return tl::unexpected(looked_up_->locked ? Unopened::key_unavailable : Unopened::not_ours);
  }

 private:
  // The Secret Service's key while one answers, so a key-file blob moves there at its next
  // save (the key file stays, for older blobs); else the key file's. Asked once a run, so a
  // hanging service costs one time-out, not one per save.
  std::optional<std::pair<Key, KeySource>> choose_save_key() {
    if (!tried_to_create_ && (!looked_up_ || (looked_up_->reachable && looked_up_->keys.empty()))) {
      looked_up_ = find_secret_service_keys(identifier_, options_, true);
      tried_to_create_ = true;
    }
    if (looked_up_->reachable && !looked_up_->keys.empty())
      return std::pair{looked_up_->keys.front(), KeySource::secret_service};
    if (!file_key_) {
      auto key = read_or_create_key_file(key_file_);
      if (!key) {
        report_key_file(key_file_, key.error(), said_);
        return std::nullopt;
      }
      file_key_ = *key;
    }
    return std::pair{*file_key_, KeySource::key_file};
  }

  // A look that found the keyring locked, missing or without our key is made again; a key-file
  // save key gives way, so the next save can move to the keyring.
  void forget_what_was_out_of_reach() {
    std::lock_guard lock(mutex_);
    if (looked_up_ && (!looked_up_->reachable || looked_up_->locked || looked_up_->keys.empty())) {
      for (auto& key : looked_up_->keys) OPENSSL_cleanse(key.data(), key.size());
      looked_up_.reset();
      tried_to_create_ = false;
    }
    if (save_key_ && save_key_->second == KeySource::key_file) {
      OPENSSL_cleanse(save_key_->first.data(), save_key_->first.size());
      save_key_.reset();
    }
  }

  static constexpr char kSecretsName[] = "org.freedesktop.secrets";

  const std::string identifier_;
  const std::filesystem::path key_file_;
  const SecretServiceOptions options_;
  std::mutex mutex_;
  std::optional<SecretServiceKeys> looked_up_;
  bool tried_to_create_ = false;
  std::optional<Key> file_key_;
  bool said_ = false;  // the key file's failure, once a run
  std::optional<std::pair<Key, KeySource>> save_key_;
  // Last, so it goes first: its thread calls into the members above.
  std::shared_ptr<GioSignalBus> watch_;
};

}  // namespace

std::unique_ptr<DataProtection> make_user_data_protection(std::string identifier,
                                                          std::filesystem::path key_file,
                                                          SecretServiceOptions options) {
  return std::make_unique<UserDataProtection>(std::move(identifier), std::move(key_file),
                                              std::move(options));
}

}  // namespace tovalo::platform
