#pragma once
// Where the bar is docked, kept in dock.json in the data folder: read once at start-up,
// written by every drop.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string_view>

#include "bar/dock/record.hpp"

namespace tovalo {

class DockStore {
 public:
  DockStore(std::filesystem::path path, std::optional<Docked> record)
      : path_(std::move(path)), record_(std::move(record)) {}

  const std::filesystem::path& path() const { return path_; }

  // The read lock is held only for the copy.
  std::optional<Docked> record() const {
    std::shared_lock lock(mutex_);
    return record_;
  }
  void replace(std::optional<Docked> record) {
    std::unique_lock lock(mutex_);
    record_ = std::move(record);
  }

 private:
  const std::filesystem::path path_;
  mutable std::shared_mutex mutex_;
  std::optional<Docked> record_;
};

// The store for `path`: the record the file holds, or none when the file is missing (silently)
// or can't be read (not a regular file, over 1 MiB, no rights) or is invalid (with one line on
// stderr; the file is then left as it is until the next save moves it aside).
std::shared_ptr<DockStore> load_dock_store(const std::filesystem::path& path);

// Writes dock.json and replaces the record in memory. The file is replaced whole (a temporary
// file beside it, then a rename), so a crash never leaves half a record; a failure to write is
// reported and the new record still holds in memory. A dock.json there that can't be read as a
// record is first moved aside, with a report, never replaced.
void set_dock(DockStore& store, const std::optional<Docked>& record,
              const std::function<void(std::string_view)>& report);

}  // namespace tovalo
