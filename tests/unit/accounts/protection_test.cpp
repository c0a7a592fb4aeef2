// The data-protection stand-in on real files: the key file's rules and what a blob opens under.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>

#include "accounts/vault.hpp"
#include "eventually.hpp"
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

// A key others can read still opens the vault, and is theirs no longer, with one line.
TEST(KeyFileProtection, AKeyOthersCanReadIsMadePrivateAndKeptInUse) {
  testing::TempDir dir;
  auto key = dir.path() / "accounts.key";
  auto blob = make_key_file_protection(key)->protect("secret");
  ASSERT_TRUE(blob);
  ASSERT_EQ(::chmod(key.c_str(), 0644), 0);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(make_key_file_protection(key)->unprotect(*blob), "secret");
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(mode_of(key), 0600u);
  EXPECT_EQ(said, "tovalo: the key file " + key.string() +
                      " could be read by other users: made it 0600\n");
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

// Whatever is planted in the key's place is refused at once (a FIFO never blocks the open),
// named once however often a save asks, left where it is, and nothing it points to changes.
TEST(KeyFileProtection, AKeyFileThatIsNotWhatItSeemsIsRefusedNamedOnceAndLeftAlone) {
  enum class Kind { fifo, device, link, folder, no_rights, huge };
  const struct {
    const char* name;
    Kind kind;
  } cases[] = {{"fifo", Kind::fifo},     {"device", Kind::device},       {"link", Kind::link},
               {"folder", Kind::folder}, {"mode 0000", Kind::no_rights}, {"50 MB", Kind::huge}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.kind == Kind::no_rights && ::geteuid() == 0) continue;  // the superuser reads it
    testing::TempDir dir;
    auto key = dir.path() / "share" / "app.id" / "accounts.key";
    std::filesystem::create_directories(key.parent_path());
    // A good key elsewhere: a link to it is still not ours to follow.
    auto outside = dir.path() / "outside.key";
    std::ofstream(outside, std::ios::binary) << std::string(32, 'k');
    switch (c.kind) {
      case Kind::fifo:
        ASSERT_EQ(::mkfifo(key.c_str(), 0600), 0);
        break;
      case Kind::device:
        if (::mknod(key.c_str(), S_IFCHR | 0600, ::makedev(1, 5)) != 0)
          std::filesystem::create_symlink("/dev/zero", key);
        break;
      case Kind::link:
        std::filesystem::create_symlink(outside, key);
        break;
      case Kind::folder:
        std::filesystem::create_directory(key);
        break;
      case Kind::no_rights:
        std::ofstream(key, std::ios::binary) << std::string(32, 'k');
        ::chmod(key.c_str(), 0);
        break;
      case Kind::huge:
        std::ofstream(key).close();
        std::filesystem::resize_file(key, 50 << 20);
        break;
    }
    struct stat before {};
    ASSERT_EQ(::lstat(key.c_str(), &before), 0);

    auto p = make_key_file_protection(key);
    ::testing::internal::CaptureStderr();
    auto saves = std::async(std::launch::async, [&] {
      return !p->protect("x").has_value() && !p->protect("y").has_value();
    });
    if (saves.wait_for(testing::kStateWait) != std::future_status::ready) {
      ::close(::open(key.c_str(), O_WRONLY | O_NONBLOCK));  // lets a blocked open go on
      ADD_FAILURE() << "the read of the key file blocked";
    }
    EXPECT_TRUE(saves.get());
    std::string err = ::testing::internal::GetCapturedStderr();
    const std::string line = "tovalo: can't use the key file " + key.string() + ": ";
    EXPECT_EQ(err.rfind(line, 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;

    struct stat after {};
    ASSERT_EQ(::lstat(key.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(std::filesystem::file_size(outside), 32u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(key.parent_path()), {}), 1);
    ::chmod(key.c_str(), 0600);
  }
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
