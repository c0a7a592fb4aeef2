/*
 * Keeps a bounded, newest-first list of app names in memory and mirrors it to a JSON array on
 * disk. At the start the bytes pass through read_recent_apps and parse_recent_apps; later
 * RecentApps::remember folds names in with remember_app and saves while holding the mutex. A save
 * runs the same parser over the file already there, so loading and saving agree on what a readable
 * list is. File failures end as report lines and are not returned to callers.
 */
#include "settings/recent_apps.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "base/files.hpp"
#include "base/json.hpp"
#include "base/report.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "framework/result.hpp"

namespace tovalo {

namespace fs = std::filesystem;
using Json = framework::Json;

std::vector<std::string> RecentApps::names() const {
  std::lock_guard lock(mutex_);
  return names_;
}

void RecentApps::remember(const std::vector<std::string>& names) {
  std::lock_guard lock(mutex_);
  bool any_new = false;
  // The call stands left of || so that it runs for every name; swapped, short-circuiting would
  // skip the names after the first new one.
  for (const auto& name : names) any_new = remember_app(names_, name) || any_new;
  if (names_.size() > kMaxRecentApps) names_.resize(kMaxRecentApps);
  // When known names only change places, the file keeps its earlier order until a new name causes
  // a save.
  if (any_new) save_recent_apps(path_, names_);
}

namespace {

constexpr base::ReadOptions kRecentAppsRead{.max_bytes = size_t{1} << 20};

}  // namespace

std::optional<std::vector<std::string>> parse_recent_apps(std::string_view bytes) {
  if (bytes.starts_with(base::kByteOrderMark)) return std::nullopt;  // the parser would skip it
  Json value = Json::parse(bytes, nullptr, false);
  if (value.is_discarded() || !value.is_array()) return std::nullopt;
  std::vector<std::string> names;
  for (const auto& item : value) {
    // Checked past the bound too: a number as the 41st item still refuses the whole list.
    if (!item.is_string()) return std::nullopt;
    // A file written before names and the list were bounded is read within the bounds.
    if (names.size() < kMaxRecentApps)
      names.emplace_back(base::cut_utf8(item.get_ref<const std::string&>(), kMaxAppNameBytes));
  }
  return names;
}

std::vector<std::string> read_recent_apps(const fs::path& file) {
  auto bytes = base::read_file_if_exists(file, kRecentAppsRead);
  if (!bytes) {
    base::report("ignoring the seen apps", bytes.error());
    return {};
  }
  // The outer result carries a read error; an empty inner optional means there is no file, which
  // is not reported.
  if (!*bytes) return {};
  auto names = parse_recent_apps(**bytes);
  if (!names) {
    base::report("ignoring invalid " + file.string(), "not a JSON array of strings");
    return {};
  }
  return std::move(*names);
}

bool remember_app(std::vector<std::string>& list, std::string_view name) {
  // A copy: name may point into the list.
  std::string trimmed(base::trim_white_space(base::cut_utf8(name, kMaxAppNameBytes)));
  if (trimmed.empty()) return false;
  // Erasing before inserting keeps one entry per name: "chat" remembered into ["Mail", "Chat"]
  // gives ["chat", "Mail"] and returns false.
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
  // On false nothing is written, so the file already there is not replaced.
  if (!base::set_aside_unusable_reported(file, kRecentAppsRead, [](std::string_view text) {
        return parse_recent_apps(text).has_value();
      }))
    return;
  if (auto written = base::write_file_atomically(file, bytes, {.mode = 0600}); !written)
    base::report("can't save " + file.string(), written.error());
}

}  // namespace tovalo
