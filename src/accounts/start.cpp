#include "accounts/start.hpp"

#include <pthread.h>

#include <boost/asio/post.hpp>
#include <thread>

#include "accounts/chatgpt/account_tokens.hpp"
#include "accounts/google/refresh.hpp"
#include "accounts/opening.hpp"
#include "accounts/states.hpp"
#include "accounts/status.hpp"
#include "accounts/vault.hpp"
#include "app/runtime.hpp"

namespace tovalo::accounts {

namespace asio = boost::asio;

namespace {

// Without a protector nothing opens and nothing is saved: never a plaintext file.
class NoProtection final : public platform::DataProtection {
 public:
  std::optional<std::string> protect(std::string_view) override { return std::nullopt; }
  tl::expected<std::string, platform::Unopened> unprotect(std::string_view) override {
    return tl::unexpected(platform::Unopened::not_ours);
  }
};

// Posts a reopen whenever the key store may have come within reach, and tries once now for a
// change that came before the watch.
void watch_locked_vault(const std::weak_ptr<framework::detail::AppCore>& weak,
                        platform::DataProtection& protector) {
  // Weak: the protector outlives the app it is watched for, and must not keep it.
  protector.watch_key_store([weak] {
    // Off the watcher's thread: reopening reads the file and may ask the keyring.
    asio::post(Runtime::get().blocking_pool(), [weak] {
      if (auto core = weak.lock()) reopen_accounts(framework::App(std::move(core)));
    });
  });
  if (auto core = weak.lock()) reopen_accounts(framework::App(std::move(core)));
}

// On the main thread, so that a page's command sees the states whole, and before the watch
// starts, so that no reopen can come first.
void take_stored_accounts(const framework::App& app, Saved saved,
                          const std::shared_ptr<platform::DataProtection>& protector) {
  auto& vault = app.state<Vault>();
  // The calendar's first poll waits for this.
  if (auto creds = vault.google()) {
    auto& google = app.state<Google>();
    std::lock_guard lock(google.mutex);
    ++google.generation;
    google.creds = std::move(creds);
  }
  {
    auto& chatgpt = app.state<ChatGpt>();
    std::lock_guard lock(chatgpt.mutex);
    chatgpt.saved = std::move(saved);
    ++chatgpt.token_generation;
  }
  app.state<AccountsOpening>().finish();
  emit_accounts_changed(app);
  if (vault.found() == Vault::Found::locked)
    // Opening a connection of its own to the bus: off the main thread too.
    asio::post(Runtime::get().blocking_pool(), [weak = std::weak_ptr(app.core()), protector] {
      watch_locked_vault(weak, *protector);
    });
}

void open_stored_accounts(const std::weak_ptr<framework::detail::AppCore>& weak,
                          const std::shared_ptr<Vault>& vault,
                          const std::shared_ptr<platform::DataProtection>& protector,
                          const http::RandomSource& random) {
  vault->open();
  bool made = false;
  Saved saved = startup_chatgpt(*vault, random(16), made);
  // A file that can't be written now is never overwritten: the id then lives in memory (until
  // a locked keyring opens, for a locked vault).
  if (made && vault->saving()) vault->store_chatgpt(saved);
  auto core = weak.lock();
  if (!core) return;
  framework::App app(std::move(core));
  app.post([weak, saved = std::move(saved), protector]() mutable {
    if (auto core = weak.lock())
      take_stored_accounts(framework::App(std::move(core)), std::move(saved), protector);
  });
}

}  // namespace

void open_accounts(framework::App& app, const std::filesystem::path& file,
                   std::shared_ptr<platform::DataProtection> protector,
                   const http::RandomSource& random) {
  if (!protector) protector = std::make_shared<NoProtection>();
  auto vault = std::make_shared<Vault>(file, protector);
  app.manage(std::make_shared<Google>());
  app.manage(std::make_shared<ChatGpt>());
  app.manage(vault);
  app.manage(std::make_shared<AccountsOpening>());
  // A thread of its own: a slow key store may hold it for a look-up's whole bound or two,
  // which the blocking pool's few threads are not for.
  std::thread([weak = std::weak_ptr(app.core()), vault, protector, random] {
    pthread_setname_np(pthread_self(), "tovalo-vault");
    open_stored_accounts(weak, vault, protector, random);
  }).detach();
}

void reopen_accounts(const framework::App& app) {
  auto* vault = app.try_state<Vault>();
  if (!vault) return;
  auto touched = vault->reopen();
  if (!touched) return;
  // The accounts of an earlier run come back, unless this run signed in or out meanwhile.
  bool google_back = false;
  if (auto* google = app.try_state<Google>(); google && !touched->count("google")) {
    if (auto creds = vault->google()) {
      std::lock_guard lock(google->mutex);
      if (!google->creds) {
        ++google->generation;
        google->creds = std::move(creds);
        google->access_token.reset();
        google_back = true;
      }
    }
  }
  if (auto* chatgpt = app.try_state<ChatGpt>(); chatgpt && !touched->count("chatgpt")) {
    if (auto saved = vault->chatgpt()) {
      std::lock_guard lock(chatgpt->mutex);
      if (saved->host_id.empty()) saved->host_id = chatgpt->saved.host_id;
      chatgpt->saved = std::move(*saved);
      ++chatgpt->token_generation;
      chatgpt->refresh.reset();
    }
    chatgpt::save_chatgpt_account(*chatgpt, app);
  }
  emit_accounts_changed(app);
  if (google_back)
    if (auto* handle = app.try_state<AccountsHandle>();
        handle && handle->context && handle->context->after_google_sign_in)
      handle->context->after_google_sign_in(app);
}

}  // namespace tovalo::accounts
