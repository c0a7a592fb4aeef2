#include "bar/dock/store.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "base/files.hpp"
#include "framework/result.hpp"

namespace tovalo {
namespace {}  // namespace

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
  if (auto saved =
          base::write_file_atomically(store.path(), dock_file_text(record), {.mode = 0644});
      !saved)
    report(fmt::format("can't save {}: {}", store.path().string(), saved.error()));
  store.replace(record);
}

}  // namespace tovalo
