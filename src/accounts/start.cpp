#include "accounts/start.hpp"

#include <boost/asio/post.hpp>

#include "accounts/chatgpt/account_tokens.hpp"
#include "accounts/google/refresh.hpp"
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

}  // namespace

void open_accounts(framework::App& app, const std::filesystem::path& file,
                   std::shared_ptr<platform::DataProtection> protector,
                   const http::RandomSource& random) {
  if (!protector) protector = std::make_shared<NoProtection>();
  auto vault = Vault::load(file, protector);
  app.manage(std::make_shared<Google>(vault->google()));
  bool made = false;
  Saved saved = startup_chatgpt(*vault, random(16), made);
  // A file that can't be written now is never overwritten: the id then lives in memory (until
  // a locked keyring opens, for a locked vault).
  if (made && vault->saving()) vault->store_chatgpt(saved);
  app.manage(std::make_shared<ChatGpt>(std::move(saved)));
  bool locked = vault->found() == Vault::Found::locked;
  app.manage(std::move(vault));
  if (locked)
    // Weak: the protector outlives the app it is watched for, and must not keep it.
    protector->watch_key_store([weak = std::weak_ptr(app.core())] {
      // Off the watcher's thread: reopening reads the file and may ask the keyring.
      asio::post(Runtime::get().blocking_pool(), [weak] {
        if (auto core = weak.lock()) reopen_accounts(framework::App(std::move(core)));
      });
    });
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
