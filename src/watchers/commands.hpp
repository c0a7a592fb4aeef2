#pragma once
// The bodies of the media commands; the dispatcher reads the arguments and sends the replies.

#include <optional>
#include <string_view>

#include "commands/dispatcher.hpp"
#include "framework/app.hpp"
#include "media/media_action.hpp"

namespace tovalo {

// What nubo:media would show now: the now-playing object, or null.
framework::Json current_media(const framework::App& app);
// The players for the Settings page's switches, ignored ones included: [{id, label}, …].
framework::Json media_players(const framework::App& app);
// Queues the action for the watched session; a watcher that has ended is ignored.
void media_command(const framework::App& app, media::MediaAction action);
// The action of a word the dispatcher accepted ("play_pause", "next", "previous").
std::optional<media::MediaAction> media_action_of(std::string_view word);

// Registers media_command, current_media and media_players with the states each one uses.
void add_media_commands(CommandBodies& bodies);

}  // namespace tovalo
