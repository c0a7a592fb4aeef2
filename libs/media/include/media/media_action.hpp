#pragma once
// The transport actions that the bar sends to the chosen session.

#include <array>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "base/words.hpp"

namespace tovalo::media {

enum class MediaAction { PlayPause, Next, Previous };

// The argument of media_command.
inline constexpr base::WordTable<MediaAction, 3> kMediaActionWords{{{
    {MediaAction::PlayPause, "play_pause"},
    {MediaAction::Next, "next"},
    {MediaAction::Previous, "previous"},
}}};
// The names in diagnostics.
inline constexpr base::WordTable<MediaAction, 3> kMediaActionPrintedNames{{{
    {MediaAction::PlayPause, "PlayPause"},
    {MediaAction::Next, "Next"},
    {MediaAction::Previous, "Previous"},
}}};

inline constexpr std::array<MediaAction, 3> kMediaActions = kMediaActionWords.values();

inline std::string_view wire_name(MediaAction action) { return kMediaActionWords.name_of(action); }
inline std::string_view printed_name(MediaAction action) {
  return kMediaActionPrintedNames.name_of(action);
}

// A wire name as a JSON string, or an object whose only member is a wire name with the value
// null. The error reads as the JSON reader's message for the argument.
tl::expected<MediaAction, std::string> parse_media_action(const nlohmann::ordered_json& value);

}  // namespace tovalo::media
