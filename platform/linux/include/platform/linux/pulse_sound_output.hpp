#pragma once
// Sounds played as streams of this process through the PulseAudio protocol, which PipeWire's
// pulse server speaks too.

#include <memory>
#include <string>

#include "platform/sound_output.hpp"

namespace tovalo::platform {

// `application` names the stream's client in the desktop's sound settings. `server` is the
// server's address ("unix:/path"); empty: the user's default. A server that isn't running is
// never started.
std::unique_ptr<SoundOutput> make_pulse_sound_output(std::string application,
                                                     std::string server = {});

}  // namespace tovalo::platform
