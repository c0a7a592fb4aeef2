/*
 * Finds applications and icon files in the XDG data folders by walking them afresh on each call;
 * nothing is cached between calls. Listing applications recurses through each folder's
 * applications tree with one shared set of ids, while looking up a single id probes one path per
 * folder. Both parse files through the same reader, which separates a deleted entry from an
 * unusable one. The order of the folder list is the order of precedence. The icon search tries
 * fixed hicolor and pixmaps paths first and reads theme indexes only when those give nothing.
 */
#include "desktop_entries_files.hpp"

#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>
#include <system_error>

#include "platform/linux/desktop_entries.hpp"

namespace tovalo::platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* kGroup = "Desktop Entry";

// Lets a unique_ptr own the key file, so the many early returns below free it.
struct KeyFileFree {
  void operator()(GKeyFile* file) const { g_key_file_free(file); }
};

// stat follows symbolic links, so a link to a regular file counts, while a dangling link, a folder
// or a FIFO doesn't. Callers check this before GLib loads a file, because reading a FIFO could
// block.
bool is_plain_file(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A missing key and an empty one both come back as an empty string. With `localized`, GLib picks
// the translation for the current locale and falls back to the plain key.
std::string string_key(GKeyFile* file, const char* key, bool localized) {
  gchar* value = localized ? g_key_file_get_locale_string(file, kGroup, key, nullptr, nullptr)
                           : g_key_file_get_string(file, kGroup, key, nullptr);
  if (!value) return {};
  std::unique_ptr<gchar, decltype(&g_free)> owned(value, g_free);
  if (!g_utf8_validate(value, -1, nullptr)) {
    // Invalid bytes are replaced rather than the value dropped, so callers get valid UTF-8.
    std::unique_ptr<gchar, decltype(&g_free)> valid(g_utf8_make_valid(value, -1), g_free);
    return valid.get();
  }
  return value;
}

// GLib returns FALSE for a key that is missing or malformed, so both read as false.
bool bool_key(GKeyFile* file, const char* key) {
  return g_key_file_get_boolean(file, kGroup, key, nullptr) == TRUE;
}

// The entry of one file, or none when it isn't a visible application; `hidden` tells a deleted
// entry, which still hides files of the same id in later folders.
std::optional<DesktopEntry> read_entry(const fs::path& file, std::string id, bool& hidden) {
  hidden = false;
  if (!is_plain_file(file)) return std::nullopt;
  std::unique_ptr<GKeyFile, KeyFileFree> keys(g_key_file_new());
  if (!g_key_file_load_from_file(keys.get(), file.c_str(), G_KEY_FILE_NONE, nullptr))
    return std::nullopt;
  if (!g_key_file_has_group(keys.get(), kGroup)) return std::nullopt;
  // Tested before Type and Name, because a file that only marks a deletion may have neither and
  // must still set `hidden`.
  if (bool_key(keys.get(), "Hidden")) {
    hidden = true;
    return std::nullopt;
  }
  if (string_key(keys.get(), "Type", false) != "Application") return std::nullopt;
  DesktopEntry entry;
  entry.id = std::move(id);
  entry.name = string_key(keys.get(), "Name", true);
  if (entry.name.empty()) return std::nullopt;  // not a valid entry: no app goes without a name
  entry.icon = string_key(keys.get(), "Icon", false);
  entry.uses_notifications = bool_key(keys.get(), "X-GNOME-UsesNotifications");
  return entry;
}

// `root` stays the same through the recursion because ids are relative to it. `seen` is shared by
// all data folders. The starting folder has depth 0 and folders are entered down to depth 4, which
// also ends a loop made by symbolic links, since is_directory follows them.
void scan_folder(const fs::path& root, const fs::path& folder, std::set<std::string>& seen,
                 std::vector<DesktopEntry>& out, int depth) {
  std::error_code ec;
  fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  // A data folder without this subfolder is normal and adds nothing.
  if (ec) return;
  std::vector<fs::directory_entry> children;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // An error midway ends the listing but keeps the children read so far.
    if (ec) break;
    children.push_back(*it);
  }
  // Directory order is arbitrary; a fixed order keeps the list the same from call to call.
  std::sort(children.begin(), children.end());
  for (const auto& child : children) {
    if (child.is_directory(ec)) {
      if (depth < 4) scan_folder(root, child.path(), seen, out, depth + 1);
      continue;
    }
    if (child.path().extension() != ".desktop") continue;
    // The id is the path below `root` without its 8-character extension and with dashes for
    // slashes: "kde/foo.desktop" becomes "kde/foo", then "kde-foo". A file named just ".desktop"
    // has no extension for std::filesystem and was skipped above, so the resize can't underflow.
    std::string id = child.path().lexically_relative(root).string();
    id.resize(id.size() - 8);
    for (char& c : id)
      if (c == '/') c = '-';
    // The id is claimed before the file is read, so a hidden or unusable file also shadows files
    // of that id found later.
    if (!seen.insert(id).second) continue;
    bool hidden = false;
    if (auto entry = read_entry(child.path(), id, hidden)) out.push_back(std::move(*entry));
  }
}

}  // namespace

// The user's own folder comes first, so its files win over the system's. Relative paths are
// dropped, and a folder listed twice stays twice.
std::vector<fs::path> xdg_data_dirs() {
  std::vector<fs::path> dirs;
  auto add_absolute = [&](std::string_view dir) {
    if (!dir.empty() && dir.front() == '/') dirs.emplace_back(dir);
  };
  const char* home = std::getenv("XDG_DATA_HOME");
  // An unset, empty or relative XDG_DATA_HOME falls back to HOME; if that isn't absolute either,
  // there is no user folder.
  if (home && *home == '/') {
    add_absolute(home);
  } else if (const char* user = std::getenv("HOME"); user && *user == '/') {
    dirs.push_back(fs::path(user) / ".local/share");
  }
  const char* list = std::getenv("XDG_DATA_DIRS");
  std::string_view rest = list && *list ? list : "/usr/local/share:/usr/share";
  // Splits at colons: "/a::/b" gives "/a", an empty part that add_absolute drops, and "/b".
  // Without a colon, substr takes the whole rest and the loop ends.
  while (!rest.empty()) {
    size_t colon = rest.find(':');
    add_absolute(rest.substr(0, colon));
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return dirs;
}

// Since a slash isn't in the allowed set and a leading dot is refused, a name that passes is a
// single path component and can't be "." or "..".
bool is_safe_file_name(std::string_view name) {
  if (name.empty() || name.size() > 255 || name.front() == '.') return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '_' || c == '+' || c == '-' || c == '@';
    if (!ok) return false;
  }
  return true;
}

// One `seen` set spans all the folders; a set per folder would list an overridden application
// twice.
std::vector<DesktopEntry> scan_desktop_entries(const std::vector<fs::path>& dirs) {
  std::vector<DesktopEntry> out;
  std::set<std::string> seen;
  for (const auto& dir : dirs)
    scan_folder(dir / "applications", dir / "applications", seen, out, 0);
  return out;
}

std::optional<DesktopEntry> find_desktop_entry(const std::vector<fs::path>& dirs,
                                               std::string_view id) {
  // One suffix is removed, and only if something remains: "a.desktop" becomes "a", while
  // ".desktop" alone is kept and then refused for its leading dot.
  if (id.size() > 8 && id.substr(id.size() - 8) == ".desktop") id.remove_suffix(8);
  if (!is_safe_file_name(id)) return std::nullopt;
  for (const auto& dir : dirs) {
    fs::path file = dir / "applications" / (std::string(id) + ".desktop");
    if (!is_plain_file(file)) continue;
    bool hidden = false;
    auto entry = read_entry(file, std::string(id), hidden);
    // A hidden entry ends the search with no result, so a deletion in the user's folder holds
    // against the system's file. A file that is merely unusable lets the next folder be tried.
    if (entry || hidden) return entry;
  }
  return std::nullopt;
}

namespace {

constexpr int kWantedIconSize = 64;

// The folders of a theme that its index lists, largest-fitting first: sizes from 64 up, then the
// smaller ones from the largest down, scalable ones with the sizes they cover.
std::vector<std::string> theme_folders(const std::vector<fs::path>& dirs,
                                       const std::string& theme) {
  for (const auto& dir : dirs) {
    fs::path index = dir / "icons" / theme / "index.theme";
    if (!is_plain_file(index)) continue;
    std::unique_ptr<GKeyFile, KeyFileFree> keys(g_key_file_new());
    // Icon theme indexes separate their lists with commas, not the key file's semicolons.
    g_key_file_set_list_separator(keys.get(), ',');
    // The first data folder with an index decides for the theme; if that index can't be parsed,
    // later folders aren't tried.
    if (!g_key_file_load_from_file(keys.get(), index.c_str(), G_KEY_FILE_NONE, nullptr)) return {};
    gsize n = 0;
    gchar** listed =
        g_key_file_get_string_list(keys.get(), "Icon Theme", "Directories", &n, nullptr);
    struct Folder {
      std::string path;
      int rank;
    };
    std::vector<Folder> folders;
    for (gsize i = 0; listed && i < n; ++i) {
      int size = g_key_file_get_integer(keys.get(), listed[i], "Size", nullptr);
      int max = g_key_file_get_integer(keys.get(), listed[i], "MaxSize", nullptr);
      gchar* kind = g_key_file_get_string(keys.get(), listed[i], "Type", nullptr);
      std::string type = kind ? kind : "";
      g_free(kind);
      // A scalable folder is ranked by its largest size: Size 128 with MaxSize 512 counts as 512
      // and gets rank 448. GLib gives 0 for a missing number, which the next line raises to 1, so
      // such a folder gets rank 99999. By comparison, 64 ranks 0, 96 ranks 32 and 48 ranks 99952.
      if (type == "Scalable" && max > size) size = max;
      if (size <= 0) size = 1;
      // At or above the wanted size, the nearest first; below it, after all of those.
      int rank = size >= kWantedIconSize ? size - kWantedIconSize : 100000 - size;
      // A folder of the theme, never a way out of it.
      fs::path folder = listed[i];
      // Joining an absolute path with operator/ would replace the base folder, so "/etc" is
      // refused as well as "../x"; "48x48/apps" passes.
      bool inside = !folder.empty() && folder.is_relative();
      for (const auto& part : folder)
        if (part == "..") inside = false;
      if (inside) folders.push_back({listed[i], rank});
    }
    g_strfreev(listed);
    // Stable, so folders of equal rank keep the order of the index.
    std::stable_sort(folders.begin(), folders.end(),
                     [](const Folder& a, const Folder& b) { return a.rank < b.rank; });
    std::vector<std::string> out;
    for (auto& f : folders) out.push_back(std::move(f.path));
    return out;
  }
  return {};
}

// Every theme in the data folders: hicolor first (every app installs its icon there), then
// Adwaita (the fallback of the desktops that name it), then the others by name.
std::vector<std::string> icon_themes(const std::vector<fs::path>& dirs) {
  // The set merges a theme found in several data folders and sorts the names.
  std::set<std::string> others;
  for (const auto& dir : dirs) {
    std::error_code ec;
    for (fs::directory_iterator it(dir / "icons", fs::directory_options::skip_permission_denied,
                                   ec);
         !ec && it != fs::directory_iterator(); it.increment(ec)) {
      std::string theme = it->path().filename().string();
      if (is_safe_file_name(theme) && theme != "hicolor" && theme != "Adwaita" &&
          is_plain_file(it->path() / "index.theme"))
        others.insert(theme);
    }
  }
  // Both are listed even when not installed; theme_folders then returns an empty list for them.
  std::vector<std::string> themes{"hicolor", "Adwaita"};
  themes.insert(themes.end(), others.begin(), others.end());
  return themes;
}

}  // namespace

// An icon given as an absolute path contains slashes and so finds nothing here. In this first
// search the data folder outranks the size: a 32x32 icon in an earlier folder wins over a 64x64
// one in a later folder, and PNG is tried before SVG at each size.
std::optional<fs::path> find_icon_file(const std::vector<fs::path>& dirs, std::string_view name) {
  if (!is_safe_file_name(name)) return std::nullopt;
  static constexpr const char* kSizes[] = {"64x64",   "96x96",   "128x128", "48x48",
                                           "256x256", "512x512", "32x32",   "scalable"};
  static constexpr const char* kExtensions[] = {".png", ".svg"};
  for (const auto& dir : dirs) {
    for (const char* size : kSizes)
      for (const char* ext : kExtensions) {
        fs::path file = dir / "icons/hicolor" / size / "apps" / (std::string(name) + ext);
        if (is_plain_file(file)) return file;
      }
    for (const char* ext : kExtensions) {
      fs::path file = dir / "pixmaps" / (std::string(name) + ext);
      if (is_plain_file(file)) return file;
    }
  }
  // Names such as "dialog-information" are the icon theme's, in any of its contexts (status,
  // actions, legacy…), as the theme's index lists its folders.
  for (const auto& theme : icon_themes(dirs)) {
    auto folders = theme_folders(dirs, theme);
    // The folder list comes from one index, but a theme's files may be spread over several data
    // folders, so each is tried. Here the size rank outweighs the order of the data folders.
    for (const auto& folder : folders)
      for (const auto& dir : dirs)
        for (const char* ext : kExtensions) {
          fs::path file = dir / "icons" / theme / folder / (std::string(name) + ext);
          if (is_plain_file(file)) return file;
        }
  }
  return std::nullopt;
}

// ---- DesktopEntries ----

std::vector<fs::path> DesktopEntries::dirs() const {
  // Without folders set on the object, the environment is read again on each call.
  return data_dirs_ ? *data_dirs_ : xdg_data_dirs();
}

std::optional<std::vector<ShellApp>> DesktopEntries::applications() {
  std::vector<ShellApp> apps;
  for (auto& entry : scan_desktop_entries(dirs()))
    apps.push_back({std::move(entry.id), std::move(entry.name)});
  return apps;
}

std::optional<std::vector<NotificationSettingsEntry>> DesktopEntries::notification_settings() {
  std::vector<NotificationSettingsEntry> apps;
  for (auto& entry : scan_desktop_entries(dirs()))
    if (entry.uses_notifications) apps.push_back({std::move(entry.id), std::nullopt});
  return apps;
}

// A returned name isn't empty, because read_entry rejects entries without one.
std::optional<std::string> DesktopEntries::app_display_name(const std::string& app_id) {
  auto entry = find_desktop_entry(dirs(), app_id);
  if (!entry) return std::nullopt;
  return entry->name;
}

}  // namespace tovalo::platform
