#include "accounts/start.hpp"

#include "accounts/states.hpp"
#include "accounts/vault.hpp"

namespace tovalo::accounts {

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
  auto vault = Vault::load(file, std::move(protector));
  app.manage(std::make_shared<Google>(vault->google()));
  bool made = false;
  Saved saved = startup_chatgpt(*vault, random(16), made);
  // A file that couldn't be moved aside is never overwritten: the id then lives in memory.
  if (made && vault->found() != Vault::Found::unreadable) vault->store_chatgpt(saved);
  app.manage(std::make_shared<ChatGpt>(std::move(saved)));
  app.manage(std::move(vault));
}

}  // namespace tovalo::accounts
