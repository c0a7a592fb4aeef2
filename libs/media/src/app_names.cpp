/*
 * Turns a player's source id into a name for display, and orders labels without regard to case.
 * The id is cut down to a bare program name and looked up in a small table; a name not found there
 * is shortened to its last dotted part and given a capital first letter.
 */
#include "media/app_names.hpp"

#include <array>
#include <utility>

#include "base/text.hpp"

namespace tovalo::media {

namespace {

// Keys must be lower case, because friendly_app_name lowers ASCII letters before comparing.
constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kKnownApps = {{
    {"vlc", "VLC"},
    {"brave", "Brave"},
    {"brave-browser", "Brave"},
    {"chrome", "Chrome"},
    {"chromium", "Chrome"},
    {"google-chrome", "Chrome"},
    {"msedge", "Microsoft Edge"},
    {"firefox", "Firefox"},
    {"308046b0af4a39cb", "Firefox"},
    {"spotify", "Spotify"},
}};

std::string_view after_last(std::string_view text, std::string_view separators) {
  size_t at = text.find_last_of(separators);
  return at == std::string_view::npos ? text : text.substr(at + 1);
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

std::string friendly_app_name(std::string_view source_app_id) {
  // The part after the last "!" is taken first, then the part after the last slash of either kind:
  // "C:\Apps\Brave.exe" gives "Brave.exe", then "Brave", and the key "brave" finds "Brave".
  std::string_view name = after_last(after_last(source_app_id, "!"), "\\/");
  if (ends_with(name, ".exe") || ends_with(name, ".EXE")) name.remove_suffix(4);

  std::string key(name);
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  for (const auto& [known, display] : kKnownApps)
    if (key == known) return std::string(display);

  // "org.example.player" becomes "Player". A name that ends in a dot leaves nothing here, so the
  // whole id is returned.
  std::string_view last = after_last(name, ".");
  if (last.empty()) return std::string(source_app_id);
  return base::uppercase_first(last);
}

bool cmp_ignore_case(std::string_view a, std::string_view b) {
  return base::full_lowercase(a) < base::full_lowercase(b);
}

}  // namespace tovalo::media
