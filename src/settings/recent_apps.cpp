#include "settings/recent_apps.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "base/files.hpp"
#include "base/json.hpp"
#include "base/report.hpp"
#include "base/text.hpp"
#include "framework/result.hpp"

namespace tovalo {

namespace fs = std::filesystem;
using Json = framework::Json;

namespace {}  // namespace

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
  if (in.bad() || bytes.starts_with(base::kByteOrderMark))
    return {};  // the parser would skip a BOM
  Json value = Json::parse(bytes, nullptr, false);
  if (value.is_discarded() || !value.is_array()) return {};
  std::vector<std::string> names;
  for (const auto& item : value) {
    if (!item.is_string()) return {};
    names.push_back(item.get<std::string>());
  }
  return names;
}

bool remember_app(std::vector<std::string>& list, std::string_view name) {
  std::string trimmed(base::trim_white_space(name));  // a copy: name may point into the list
  if (trimmed.empty()) return false;
  auto removed = std::erase_if(list, [&](const std::string& entry) {
    return base::equal_ignoring_ascii_case(entry, trimmed);
  });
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
  if (auto written = base::write_file_atomically(file, bytes, {.mode = 0644}); !written)
    base::report("can't save " + file.string(), written.error());
}

}  // namespace tovalo
