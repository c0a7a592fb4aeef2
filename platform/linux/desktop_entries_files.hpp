#pragma once
// Desktop entries and icons in the XDG data folders, found by names that other programs send:
// a name is checked before it is joined to a folder, so it can't step outside it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovalo::platform {

struct DesktopEntry {
  std::string id;  // the desktop file id without ".desktop"
  std::string name;
  std::string icon;  // as written: an icon name or an absolute path
  bool uses_notifications = false;
};

// A desktop file id or icon name: letters, digits and "._+-@", not beginning with a dot, at
// most 255 bytes.
bool is_safe_file_name(std::string_view name);

// Every application entry that isn't hidden, the first file of each id in folder order.
std::vector<DesktopEntry> scan_desktop_entries(const std::vector<std::filesystem::path>& dirs);

// The entry of this id (".desktop" at its end allowed), the first in folder order; none for an
// unsafe id, a hidden entry or none at all.
std::optional<DesktopEntry> find_desktop_entry(const std::vector<std::filesystem::path>& dirs,
                                               std::string_view id);

// The file of an icon name: an app icon in the hicolor theme or the pixmaps folder, else any
// icon of the installed themes (hicolor, Adwaita, then the others), largest-fitting size first;
// none for an unsafe name.
std::optional<std::filesystem::path> find_icon_file(const std::vector<std::filesystem::path>& dirs,
                                                    std::string_view name);

}  // namespace tovalo::platform
