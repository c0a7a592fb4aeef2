// The data-protection stand-in: AES-256-GCM with a key file of the user's own.

#include "platform/linux/key_file_protection.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/report.hpp"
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

std::string errno_text(int error) { return std::strerror(error); }

// Read straight into the key from one descriptor, rather than through the program's whole-file
// reader: the owner and the exact size come from the same fstat, and no copy of the key is left
// behind in a buffer.
tl::expected<std::optional<Key>, std::string> read_key(const std::filesystem::path& file) {
  // O_NONBLOCK: a FIFO in the key's place can't hang the open.
  int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    int error = errno;
    if (error == ENOENT) return std::nullopt;
    if (error == ELOOP) return tl::unexpected(std::string("not a regular file"));
    return tl::unexpected(errno_text(error));
  }
  Key key{};
  struct stat st {};
  std::string refused;
  if (::fstat(fd, &st) != 0) {
    refused = errno_text(errno);
  } else if (!S_ISREG(st.st_mode)) {
    refused = "not a regular file";
  } else if (st.st_uid != ::getuid()) {
    refused = "it belongs to another user";
  } else if (st.st_size != static_cast<off_t>(kKey)) {
    refused = fmt::format("it is not {} bytes long", kKey);
  } else if (ssize_t n = ::read(fd, key.data(), kKey); n != static_cast<ssize_t>(kKey)) {
    refused = n < 0 ? errno_text(errno) : fmt::format("it is not {} bytes long", kKey);
  }
  // A key others could read is still the only one that opens the vault: it is kept, but made
  // the user's alone from now on, and said so.
  if (refused.empty() && (st.st_mode & 077) != 0) {
    if (::fchmod(fd, 0600) == 0)
      tovalo::base::report("the key file " + file.string() + " could be read by other users",
                           "made it 0600");
    else
      refused =
          fmt::format("others can read it, and it can't be made private: {}", errno_text(errno));
  }
  ::close(fd);
  if (!refused.empty()) {
    OPENSSL_cleanse(key.data(), key.size());
    return tl::unexpected(std::move(refused));
  }
  return key;
}

// The key's folder: made 0700 when missing; an existing one must be a folder of ours.
tl::expected<void, std::string> ensure_private_folder(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir.parent_path(), ec);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return tl::unexpected(fmt::format("can't create {}: {}", dir.string(), errno_text(errno)));
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
    return tl::unexpected(fmt::format("{} is not a folder of ours", dir.string()));
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
    return tl::unexpected(
        fmt::format("can't make {} private: {}", dir.string(), errno_text(errno)));
  return {};
}

// Writes a new key beside the target and links it into place: the link fails when another
// writer got there first, so a key is made exactly once and never seen half-written.
tl::expected<Key, std::string> create_key(const std::filesystem::path& file) {
  if (auto folder = ensure_private_folder(file.parent_path()); !folder)
    return tl::unexpected(folder.error());
  Key key{};
  unsigned char tag[6];
  if (RAND_bytes(key.data(), static_cast<int>(kKey)) != 1 || RAND_bytes(tag, sizeof tag) != 1)
    return tl::unexpected(std::string("no random bytes for a new key"));
  auto temp = file;
  temp += ".new-";
  for (unsigned char b : tag)
    temp += "0123456789abcdef"[b >> 4], temp += "0123456789abcdef"[b & 15];
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return tl::unexpected(errno_text(errno));
  errno = 0;
  int error = 0;
  if (!write_all(fd, key.data(), kKey))
    error = errno ? errno : EIO;
  else if (::fsync(fd) != 0)
    error = errno;
  ::close(fd);
  if (!error && ::link(temp.c_str(), file.c_str()) != 0) error = errno;
  ::unlink(temp.c_str());
  if (error == EEXIST) {
    OPENSSL_cleanse(key.data(), key.size());
    auto theirs = read_key(file);
    if (!theirs) return tl::unexpected(theirs.error());
    if (!*theirs) return tl::unexpected(errno_text(ENOENT));
    return **theirs;
  }
  if (error) {
    OPENSSL_cleanse(key.data(), key.size());
    return tl::unexpected(errno_text(error));
  }
  return key;
}

}  // namespace

tl::expected<std::optional<Key>, std::string> read_key_file(const std::filesystem::path& file) {
  return read_key(file);
}

tl::expected<Key, std::string> read_or_create_key_file(const std::filesystem::path& file) {
  auto key = read_key(file);
  if (!key) return tl::unexpected(key.error());  // a broken file in the way is never replaced
  if (*key) return **key;
  return create_key(file);
}

void report_key_file(const std::filesystem::path& file, const std::string& reason, bool& said) {
  if (said || file.empty()) return;  // no home folder: no key file to name
  said = true;
  tovalo::base::report("can't use the key file " + file.string(), reason);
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
    if (create) {
      auto key = read_or_create_key_file(file_);
      if (key)
        key_ = *key;
      else
        report_key_file(file_, key.error(), said_);
    } else {
      auto key = read_key_file(file_);
      if (key)
        key_ = *key;
      else
        report_key_file(file_, key.error(), said_);
    }
    return key_;
  }

  std::filesystem::path file_;
  std::mutex mutex_;
  std::optional<Key> key_;
  bool said_ = false;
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
