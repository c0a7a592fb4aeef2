#include "bar/dock/store.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "framework/result.hpp"

namespace tovalo {
namespace {

framework::Status write_replacing(const std::filesystem::path& path, const std::string& text) {
  const std::filesystem::path temporary = path.string() + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return framework::fail(std::strerror(errno));
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const std::string error = std::strerror(errno);
      ::close(fd);
      ::unlink(temporary.c_str());
      return framework::fail(error);
    }
    written += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    const std::string error = std::strerror(errno);
    ::unlink(temporary.c_str());
    return framework::fail(error);
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string error = std::strerror(errno);
    ::unlink(temporary.c_str());
    return framework::fail(error);
  }
  return {};
}

}  // namespace

std::shared_ptr<DockStore> load_dock_store(const std::filesystem::path& path) {
  std::optional<Docked> record;
  std::ifstream in(path, std::ios::binary);
  if (in) {
    std::ostringstream text;
    text << in.rdbuf();
    if (in.good() || in.eof())
      if (auto read = parse_dock_file(text.str())) record = std::move(*read);
  }
  return std::make_shared<DockStore>(path, std::move(record));
}

void set_dock(DockStore& store, const std::optional<Docked>& record,
              const std::function<void(std::string_view)>& report) {
  std::error_code ignored;
  std::filesystem::create_directories(store.path().parent_path(), ignored);
  if (auto saved = write_replacing(store.path(), dock_file_text(record)); !saved)
    report(fmt::format("can't save {}: {}", store.path().string(), saved.error()));
  store.replace(record);
}

}  // namespace tovalo
