/*
 * Moves the dock record between dock.json and the DockStore in memory. Loading always yields a
 * store, empty when the file gives no record, so a bad file can't stop the start. Saving deals
 * with the file first and the memory last.
 */
#include "bar/dock/store.hpp"

#include <fmt/format.h>

#include <string>

#include "base/files.hpp"
#include "base/report.hpp"
#include "framework/result.hpp"

namespace tovalo {
namespace {

// Loading and the check before a save share this limit, so a file too big for one is too big for
// the other.
constexpr base::ReadOptions kDockRead{.max_bytes = size_t{1} << 20};

}  // namespace

std::shared_ptr<DockStore> load_dock_store(const std::filesystem::path& path) {
  std::optional<Docked> record;
  auto text = base::read_file_if_exists(path, kDockRead);
  if (!text) {
    base::report("ignoring the dock record", text.error());
  } else if (*text) {
    if (auto read = parse_dock_file(**text))
      record = std::move(*read);
    else
      base::report("ignoring invalid " + path.string(), read.error());
  }
  return std::make_shared<DockStore>(path, std::move(record));
}

void set_dock(DockStore& store, const std::optional<Docked>& record,
              const std::function<void(std::string_view)>& report) {
  std::error_code ignored;
  std::filesystem::create_directories(store.path().parent_path(), ignored);
  auto aside = base::set_aside_unusable(store.path(), kDockRead, [](std::string_view text) {
    return parse_dock_file(text).has_value();
  });
  if (aside && *aside)
    report(fmt::format("moved {} aside as {}: it could not be read", store.path().string(),
                       (*aside)->string()));
  // If the unusable file can't be moved aside, nothing is written, as the write would replace it.
  if (!aside)
    report(fmt::format("can't save {}: can't move it aside: {}", store.path().string(),
                       aside.error()));
  else if (auto saved =
               base::write_file_atomically(store.path(), dock_file_text(record), {.mode = 0600});
           !saved)
    report(fmt::format("can't save {}: {}", store.path().string(), saved.error()));
  // Reached on each path above, whether or not the file was written.
  store.replace(record);
}

}  // namespace tovalo
