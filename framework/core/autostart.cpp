/*
 * Builds the desktop entry that starts the application at login, stores it and reads it back.
 * autostart_entry_text checks the values and quotes the command line, and AutostartEntryFile
 * writes or removes the file at its path. Its enabled method reads the file and lets
 * autostart_entry_enabled judge the text. Nothing is cached, so an edit made to the file from
 * outside shows at the next call.
 */
#include "framework/autostart.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "base/files.hpp"
#include "base/utf8.hpp"

namespace framework {

namespace {

// Copied into a string at once, because a later strerror call may overwrite the text it returned.
std::string errno_text(int error) { return std::strerror(error); }

// Control characters other than those the string escapes cover can't appear in a value.
bool has_bare_control(std::string_view text) {
  for (char c : text) {
    // char may be signed, and the bytes of a multi-byte UTF-8 character would then be negative and
    // pass for control characters.
    auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\n' && c != '\t' && c != '\r') || u == 0x7F) return true;
  }
  return false;
}

// The escapes of a desktop file's string values, applied after the Exec quoting.
std::string escape_string_value(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view kBlanks = " \t";
  auto first = text.find_first_not_of(kBlanks);
  // Text made only of blanks has to leave here, as the length below is worked out from a real
  // first position.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace

// Quotes every argument, needed or not, so an empty one survives as a pair of quotes and one with
// spaces stays whole.
std::string desktop_exec_argument(std::string_view argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
    // A lone "%" would start a field code that the launcher replaces.
    if (c == '%') quoted += '%';
  }
  quoted += '"';
  // The reader undoes the string escapes first and the quoting second, so they are applied in the
  // opposite order here. For example, a$b is quoted as "a\$b" and then written as "a\\$b", and 50%
  // becomes "50%%".
  return escape_string_value(quoted);
}

Result<std::string> autostart_entry_text(std::string_view app_name,
                                         const std::filesystem::path& executable,
                                         const std::vector<std::string>& arguments) {
  // A line break in the name would begin a new line of the entry, so it is refused. Arguments may
  // hold one, because desktop_exec_argument writes it as an escape.
  if (app_name.empty() || !tovalo::base::is_valid_utf8(app_name) || has_bare_control(app_name) ||
      app_name.find_first_of("\n\r\t") != std::string_view::npos)
    return fail("the application name can't be written in a desktop entry");
  // A relative path would depend on the directory the launcher happens to start from.
  if (!executable.is_absolute()) return fail("the program's path isn't absolute");
  if (!tovalo::base::is_valid_utf8(executable.native()) || has_bare_control(executable.native()))
    return fail("the program's path can't be written in a desktop entry");
  std::string exec = desktop_exec_argument(executable.native());
  for (const auto& argument : arguments) {
    if (!tovalo::base::is_valid_utf8(argument) || has_bare_control(argument))
      return fail("an argument can't be written in a desktop entry");
    exec += " " + desktop_exec_argument(argument);
  }
  return fmt::format(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name={}\n"
      "Exec={}\n"
      "Terminal=false\n"
      "X-GNOME-Autostart-enabled=true\n",
      app_name, exec);
}

bool autostart_entry_enabled(std::string_view text) {
  bool in_entry = false;
  // An entry counts as on unless a key turns it off, and nothing below sets this back to true.
  bool on = true;
  std::istringstream lines{std::string(text)};
  for (std::string raw; std::getline(lines, raw);) {
    std::string_view line = trim(raw);
    // getline leaves the "\r" of a CRLF line in place and trim doesn't count it as a blank, so it
    // is cut off here and the blanks before it are trimmed again.
    if (!line.empty() && line.back() == '\r') line = trim(line.substr(0, line.size() - 1));
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      // Each group header decides afresh, so keys of other groups in the same file are ignored.
      in_entry = line == "[Desktop Entry]";
      continue;
    }
    if (!in_entry) continue;
    auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    auto key = trim(line.substr(0, eq));
    auto value = trim(line.substr(eq + 1));
    if (key == "Hidden" && value == "true") on = false;
    if (key == "X-GNOME-Autostart-enabled" && value == "false") on = false;
  }
  return on;
}

Status AutostartEntryFile::write(std::string_view text) const {
  std::error_code ec;
  auto dir = path_.parent_path();
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail(fmt::format("can't create {}: {}", dir.string(), ec.message()));

  if (auto written = tovalo::base::write_file_atomically(path_, text, {.mode = 0644}); !written)
    return fail(fmt::format("can't write {}: {}", path_.string(), written.error()));
  return {};
}

Status AutostartEntryFile::remove() const {
  // A file that is already missing counts as removed, so the call can be repeated. If the path is
  // a link, unlink removes the link and leaves its target.
  if (::unlink(path_.c_str()) != 0 && errno != ENOENT)
    return fail(fmt::format("can't remove {}: {}", path_.string(), errno_text(errno)));
  return {};
}

Result<bool> AutostartEntryFile::enabled() const {
  // A desktop entry is a few lines; a link is followed (the desktop may link its entries), but a
  // FIFO in its place can't hang the open and a huge file is refused.
  auto text = tovalo::base::read_file_if_exists(
      path_, {.max_bytes = size_t{64} << 10, .no_follow = false, .non_blocking = true});
  if (!text) return fail(text.error());
  // No file means autostart is off, which is a normal answer and not an error.
  if (!*text) return false;
  return autostart_entry_enabled(**text);
}

}  // namespace framework
