// The data-protection stand-in on real files: the key file's rules and what a blob opens under.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "accounts/vault.hpp"
#include "platform/linux/key_file_protection.hpp"
#include "temp_dir.hpp"

namespace tovalo::platform {
namespace {

mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(KeyFileProtection, RoundTripsAndMakesAPrivateKeyOnce) {
  testing::TempDir dir;
  auto key = dir.path() / "share" / "app.id" / "accounts.key";
  auto p = make_key_file_protection(key);
  EXPECT_FALSE(p->unprotect("TVB1\x01" + std::string(40, 'x')));  // no key yet: none, no key made
  EXPECT_FALSE(std::filesystem::exists(key));

  std::string secret = R"({"google":{"refresh_token":"secret-refresh"}})";
  auto blob = p->protect(secret);
  ASSERT_TRUE(blob);
  EXPECT_EQ(blob->find("secret-refresh"), std::string::npos);
  EXPECT_EQ(blob->substr(0, 5), std::string("TVB1\x01"));
  EXPECT_EQ(mode_of(key), 0600u);
  EXPECT_EQ(mode_of(key.parent_path()), 0700u);
  EXPECT_EQ(std::filesystem::file_size(key), 32u);
  EXPECT_NE(p->protect(secret), blob);  // a new nonce every time

  // Another instance reads the same key file.
  auto q = make_key_file_protection(key);
  EXPECT_EQ(q->unprotect(*blob), secret);

  // Damage anywhere, a foreign source byte, truncation: none.
  std::string flipped = *blob;
  flipped[flipped.size() / 2] ^= 1;
  std::string other_source = *blob;
  other_source[4] = 0x02;
  for (const auto& bad : {flipped, other_source, blob->substr(0, blob->size() - 1),
                          blob->substr(0, 20), std::string()}) {
    EXPECT_FALSE(q->unprotect(bad));
  }

  // Another user's key (another key file) doesn't open it.
  auto r = make_key_file_protection(dir.path() / "other" / "accounts.key");
  ASSERT_TRUE(r->protect("x"));
  EXPECT_FALSE(r->unprotect(*blob));
}

TEST(KeyFileProtection, ABrokenKeyFileIsNeverReplaced) {
  testing::TempDir dir;
  auto key = dir.path() / "k" / "accounts.key";
  std::filesystem::create_directories(key.parent_path());
  std::ofstream(key) << "short";
  auto p = make_key_file_protection(key);
  EXPECT_FALSE(p->protect("x"));
  EXPECT_EQ(std::filesystem::file_size(key), 5u);
}

TEST(KeyFileProtection, KeyLivesUnderTheUsersDataHome) {
  std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("XDG_DATA_HOME", "/d/share", 1);
  EXPECT_EQ(user_key_file("app.id"), std::filesystem::path("/d/share/app.id/accounts.key"));
  setenv("XDG_DATA_HOME", "relative", 1);
  setenv("HOME", "/h", 1);
  EXPECT_EQ(user_key_file("app.id"), std::filesystem::path("/h/.local/share/app.id/accounts.key"));
  unsetenv("XDG_DATA_HOME");
  setenv("HOME", home.c_str(), 1);
}

}  // namespace
}  // namespace tovalo::platform

namespace tovalo::accounts {
namespace {

// The data folder copied to another user's home: that home's key can't open it, so the states
// start signed out and the copied file is kept aside, untouched.
TEST(CopiedDataFolder, StartsSignedOutAndKeepsTheFile) {
  testing::TempDir dir;
  auto file = dir.path() / "config" / "accounts.bin";
  {
    auto vault = Vault::load(file, platform::make_key_file_protection(dir.path() / "a" / "k"));
    vault->store_google({"refresh", "client", "me@example.com"});
  }
  std::ifstream in(file, std::ios::binary);
  std::string copied((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(copied.find("refresh"), std::string::npos);

  ::testing::internal::CaptureStderr();
  auto elsewhere = Vault::load(file, platform::make_key_file_protection(dir.path() / "b" / "k"));
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(elsewhere->found(), Vault::Found::set_aside);
  EXPECT_FALSE(elsewhere->google());
  EXPECT_NE(err.find("kept it as " + file.string() + ".unreadable"), std::string::npos) << err;
  std::ifstream aside(file.string() + ".unreadable", std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(aside)), {}), copied);
}

}  // namespace
}  // namespace tovalo::accounts
