#include "settings/recent_apps.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "framework/result.hpp"
#include "settings/text.hpp"

namespace tovalo {

namespace fs = std::filesystem;
using Json = framework::Json;

namespace {

framework::Status write_whole(const fs::path& file, std::string_view bytes) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return framework::fail(std::strerror(errno));
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error = errno;
      ::close(fd);
      return framework::fail(std::strerror(error));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  if (::close(fd) != 0) return framework::fail(std::strerror(errno));
  return {};
}

}  // namespace

std::vector<std::string> RecentApps::names() const {
  std::lock_guard lock(mutex_);
  return names_;
}

void RecentApps::remember(const std::vector<std::string>& names) {
  std::lock_guard lock(mutex_);
  bool any_new = false;
  for (const auto& name : names) any_new = remember_app(names_, name) || any_new;
  if (names_.size() > kMaxRecentApps) names_.resize(kMaxRecentApps);
  if (any_new) save_recent_apps(path_, names_);
}

std::vector<std::string> read_recent_apps(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return {};
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad() || bytes.starts_with("\xEF\xBB\xBF")) return {};  // the parser would skip a BOM
  Json value = Json::parse(bytes, nullptr, false);
  if (value.is_discarded() || !value.is_array()) return {};
  std::vector<std::string> names;
  for (const auto& item : value) {
    if (!item.is_string()) return {};
    // A file written before names and the list were bounded is read within the bounds.
    if (names.size() < kMaxRecentApps)
      names.emplace_back(cut_utf8(item.get_ref<const std::string&>(), kMaxAppNameBytes));
  }
  return names;
}

bool remember_app(std::vector<std::string>& list, std::string_view name) {
  // A copy: name may point into the list.
  std::string trimmed(trim_white_space(cut_utf8(name, kMaxAppNameBytes)));
  if (trimmed.empty()) return false;
  auto removed = std::erase_if(
      list, [&](const std::string& entry) { return equal_ignoring_ascii_case(entry, trimmed); });
  list.insert(list.begin(), std::move(trimmed));
  return removed == 0;
}

void save_recent_apps(const fs::path& file, const std::vector<std::string>& list) {
  std::error_code ec;
  if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
  Json array = Json::array();
  for (const auto& name : list) array.push_back(name);
  // App names come from other programs; an invalid byte is replaced rather than thrown over.
  std::string bytes = array.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (auto written = write_whole(file, bytes); !written)
    std::fprintf(stderr, "tovalo: can't save %s: %s\n", file.c_str(), written.error().c_str());
}

}  // namespace tovalo
