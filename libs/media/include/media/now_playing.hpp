#pragma once
// What the watcher stores about the chosen session and what the pages see of it: the
// now-playing payload with its artwork, and the player list of the Settings page.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovalo::media {

using Json = nlohmann::ordered_json;

constexpr size_t kMaxArtworkBytes = 4 * 1024 * 1024;

struct MediaSnapshot {
  std::string title;  // never empty
  std::string artist;
  std::string app;  // the session's source app id as the system gives it, or empty
  std::optional<std::string> artwork;  // a data URL
  bool playing = false;
  // The player's own name (MPRIS Identity, its desktop entry's Name), or empty.
  std::string app_name;
  bool operator==(const MediaSnapshot&) const = default;
};

struct Player {
  std::string id;  // the session's source app id, never empty; what ignoredPlayers holds
  std::string label;
  bool operator==(const Player&) const = default;
  auto operator<=>(const Player&) const = default;
};

// Field order is the JSON key order.
struct NowPlaying {
  std::string title;
  std::string artist;
  bool playing = false;
  std::optional<std::string> artwork;
  std::optional<std::string> app;  // the player's display name
  bool operator==(const NowPlaying&) const = default;
};

NowPlaying player_display_name(MediaSnapshot snapshot);

// null, or the object with title, artist, playing, artwork and app in this order.
Json now_playing_value(const std::optional<NowPlaying>& now_playing);
// The same as compact JSON text.
std::string now_playing_json(const std::optional<NowPlaying>& now_playing);

// None for no bytes or more than 4 MiB; the media type is used as given.
std::optional<std::string> artwork_data_url(std::string_view media_type,
                                            std::span<const uint8_t> bytes);

// The known players, then each ignored id that isn't among them yet (so a switched-off player
// that isn't running can be switched on again), stably sorted by label ignoring case.
std::vector<Player> player_list(std::vector<Player> known, const std::vector<std::string>& ignored);

// [{id, label}, …]
Json players_value(const std::vector<Player>& players);

}  // namespace tovalo::media
