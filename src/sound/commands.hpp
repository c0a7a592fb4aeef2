#pragma once
// play_chime: the bar page's countdown has ended; the program plays the chime, so the web
// process opens no audio output of its own (which WebKit would announce on the session bus as
// a media player while it is open).

#include <memory>

#include "commands/dispatcher.hpp"
#include "platform/sound_output.hpp"

namespace tovalo::sound {

void add_chime_command(CommandBodies& bodies, std::shared_ptr<platform::SoundOutput> output);

}  // namespace tovalo::sound
