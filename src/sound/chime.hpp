#pragma once
// The three-tone chime that ends a countdown, as samples: what the bar page's own audio plays
// outside the program, tone for tone.

#include "platform/sound_output.hpp"

namespace tovalo::sound {

inline constexpr unsigned kChimeRate = 48000;
inline constexpr double kChimeTonesHz[] = {880, 1108.73, 1318.51};
inline constexpr double kChimeSpacingS = 0.18;
inline constexpr double kChimeQuiet = 0.0001;  // where each exponential ramp starts and ends
inline constexpr double kChimePeak = 0.18;
inline constexpr double kChimeRiseS = 0.02;
inline constexpr double kChimeFallS = 0.9;  // from the tone's start
inline constexpr double kChimeStopS = 1;

// A sine's gain at `s` seconds after its tone began: exponential rise, exponential fall, then
// held quiet until the tone stops.
double chime_gain(double s);

// The chime, about 1.36 s, named "Timer chime" for the desktop's sound settings.
platform::Sound chime_sound(unsigned rate = kChimeRate);

}  // namespace tovalo::sound
