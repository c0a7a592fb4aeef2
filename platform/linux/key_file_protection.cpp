// The data-protection stand-in: AES-256-GCM with a key file of the user's own.

#include "platform/linux/key_file_protection.hpp"

#include <fcntl.h>
#include <openssl/rand.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "key_file.hpp"

namespace tovalo::platform {

namespace {

constexpr size_t kKey = std::tuple_size_v<Key>;

bool write_all(int fd, const unsigned char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::optional<Key> read_key(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  Key key{};
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() &&
            st.st_size == static_cast<off_t>(kKey) &&
            ::read(fd, key.data(), kKey) == static_cast<ssize_t>(kKey);
  ::close(fd);
  if (!ok) return std::nullopt;
  return key;
}

// The key's folder: made 0700 when missing; an existing one must be a folder of ours.
bool ensure_private_folder(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir.parent_path(), ec);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
    return false;
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return false;
  return true;
}

// Writes a new key beside the target and links it into place: the link fails when another
// writer got there first, so a key is made exactly once and never seen half-written.
std::optional<Key> create_key(const std::filesystem::path& file) {
  if (!ensure_private_folder(file.parent_path())) return std::nullopt;
  Key key{};
  if (RAND_bytes(key.data(), static_cast<int>(kKey)) != 1) return std::nullopt;
  unsigned char tag[6];
  if (RAND_bytes(tag, sizeof tag) != 1) return std::nullopt;
  auto temp = file;
  temp += ".new-";
  for (unsigned char b : tag)
    temp += "0123456789abcdef"[b >> 4], temp += "0123456789abcdef"[b & 15];
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::nullopt;
  bool ok = write_all(fd, key.data(), kKey) && ::fsync(fd) == 0;
  ::close(fd);
  if (ok && ::link(temp.c_str(), file.c_str()) != 0) {
    ok = false;
    if (errno == EEXIST) {
      ::unlink(temp.c_str());
      return read_key(file);
    }
  }
  ::unlink(temp.c_str());
  if (!ok) return std::nullopt;
  return key;
}

}  // namespace

std::optional<Key> read_key_file(const std::filesystem::path& file) { return read_key(file); }

std::optional<Key> read_or_create_key_file(const std::filesystem::path& file) {
  if (auto key = read_key(file)) return key;
  return create_key(file);  // a broken file in the way makes the link fail: never replaced
}

namespace {

class KeyFileProtection final : public DataProtection {
 public:
  explicit KeyFileProtection(std::filesystem::path file) : file_(std::move(file)) {}

  std::optional<std::string> protect(std::string_view plain) override {
    auto key = key_for(true);
    if (!key) return std::nullopt;
    return seal(*key, KeySource::key_file, plain);
  }

  tl::expected<std::string, Unopened> unprotect(std::string_view blob) override {
    if (sealed_source(blob) != KeySource::key_file) return tl::unexpected(Unopened::not_ours);
    auto key = key_for(false);
    if (!key) return tl::unexpected(Unopened::not_ours);
    auto plain = open_sealed(*key, blob);
    if (!plain) return tl::unexpected(Unopened::not_ours);
    return std::move(*plain);
  }

 private:
  std::optional<Key> key_for(bool create) {
    std::lock_guard lock(mutex_);
    if (key_) return key_;
    key_ = create ? read_or_create_key_file(file_) : read_key_file(file_);
    return key_;
  }

  std::filesystem::path file_;
  std::mutex mutex_;
  std::optional<Key> key_;
};

std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

}  // namespace

std::unique_ptr<DataProtection> make_key_file_protection(std::filesystem::path key_file) {
  return std::make_unique<KeyFileProtection>(std::move(key_file));
}

std::optional<std::filesystem::path> user_key_file(std::string_view identifier) {
  if (identifier.empty() || identifier.find('/') != std::string_view::npos) return std::nullopt;
  std::filesystem::path base;
  if (auto data = absolute_env("XDG_DATA_HOME")) {
    base = *data;
  } else if (auto home = absolute_env("HOME")) {
    base = *home / ".local" / "share";
  } else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/') {
    base = std::filesystem::path(pw->pw_dir) / ".local" / "share";
  } else {
    return std::nullopt;
  }
  return base / identifier / "accounts.key";
}

}  // namespace tovalo::platform
