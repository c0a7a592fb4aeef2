#pragma once
// The transport actions that the bar sends to the chosen session.

#include <array>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace tovalo::media {

enum class MediaAction { PlayPause, Next, Previous };

constexpr std::array<MediaAction, 3> kMediaActions = {MediaAction::PlayPause, MediaAction::Next,
                                                      MediaAction::Previous};

// "play_pause", "next", "previous": the argument of media_command.
std::string_view wire_name(MediaAction action);
// PlayPause, Next, Previous: the names in diagnostics.
std::string_view printed_name(MediaAction action);

// A wire name as a JSON string, or an object whose only member is a wire name with the value
// null. The error reads as the JSON reader's message for the argument.
tl::expected<MediaAction, std::string> parse_media_action(const nlohmann::ordered_json& value);

}  // namespace tovalo::media
