// Start at login as an XDG autostart entry: $XDG_CONFIG_HOME/autostart/<identifier>.desktop,
// which desktop sessions start when the user signs in. The entry is on while the file exists
// and neither hides it nor switches it off.

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

#include "framework/app.hpp"
#include "framework/gtk_services.hpp"

namespace framework::gtk {

namespace {

// The program's own path, resolved again at each enable so the entry follows a moved program.
Result<std::filesystem::path> running_executable() {
  std::string buf(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n < 0) return fail(fmt::format("can't find the program's path: {}", std::strerror(errno)));
  if (static_cast<size_t>(n) >= buf.size()) return fail("the program's path is too long");
  buf.resize(static_cast<size_t>(n));
  // A program replaced on disk while it runs (an update) still names its old path.
  constexpr std::string_view kDeleted = " (deleted)";
  if (buf.ends_with(kDeleted)) buf.resize(buf.size() - kDeleted.size());
  return std::filesystem::path(buf);
}

class XdgAutostart final : public Autostart {
 public:
  XdgAutostart(std::string app_name, std::vector<std::string> arguments)
      : app_name_(std::move(app_name)), arguments_(std::move(arguments)) {}

  Status init(App& app) override {
    // The data folder is <config home>/<identifier>: the same config home holds the entry.
    auto data = app.app_data_dir();
    if (!data) return fail(data.error());
    entry_.emplace(data->parent_path() / "autostart" /
                   (app.context().identity.identifier + ".desktop"));
    return {};
  }

  Status enable() override {
    if (!entry_) return fail(kNotStarted);
    auto exe = running_executable();
    if (!exe) return fail(exe.error());
    auto text = autostart_entry_text(app_name_, *exe, arguments_);
    if (!text) return fail(text.error());
    return entry_->write(*text);
  }

  Status disable() override {
    if (!entry_) return fail(kNotStarted);
    return entry_->remove();
  }

  Result<bool> is_enabled() override {
    if (!entry_) return fail(kNotStarted);
    return entry_->enabled();
  }

 private:
  static constexpr char kNotStarted[] = "start at login isn't set up";

  std::string app_name_;
  std::vector<std::string> arguments_;
  std::optional<AutostartEntryFile> entry_;
};

}  // namespace

std::unique_ptr<Autostart> make_autostart(std::string app_name,
                                          std::vector<std::string> arguments) {
  return std::make_unique<XdgAutostart>(std::move(app_name), std::move(arguments));
}

}  // namespace framework::gtk
