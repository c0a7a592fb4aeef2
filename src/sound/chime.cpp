/*
 * Computes the chime as 16-bit samples: overlapping sine tones, each shaped by chime_gain and then
 * summed. Each sample is worked out from its own time alone, so nothing carries over from one to
 * the next.
 */
#include "sound/chime.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tovalo::sound {

double chime_gain(double s) {
  if (s < 0 || s >= kChimeStopS) return 0;
  // Equal times multiply the gain equally: halfway, at 0.01 s, it is 0.0001 * sqrt(1800), about
  // 0.0042. The ratio needs a start above zero.
  if (s < kChimeRiseS) return kChimeQuiet * std::pow(kChimePeak / kChimeQuiet, s / kChimeRiseS);
  if (s < kChimeFallS)
    return kChimePeak *
           std::pow(kChimeQuiet / kChimePeak, (s - kChimeRiseS) / (kChimeFallS - kChimeRiseS));
  return kChimeQuiet;
}

platform::Sound chime_sound(unsigned rate) {
  constexpr size_t kTones = std::size(kChimeTonesHz);
  // The last tone starts at 0.18 * 2 = 0.36 s and runs for 1 s, hence 1.36 s.
  const double length = kChimeSpacingS * (kTones - 1) + kChimeStopS;
  platform::Sound sound{"Timer chime", rate, {}};
  sound.samples.resize(static_cast<size_t>(std::ceil(length * rate)));
  for (size_t n = 0; n < sound.samples.size(); ++n) {
    const double t = static_cast<double>(n) / rate;
    double value = 0;
    for (size_t i = 0; i < kTones; ++i) {
      const double s = t - kChimeSpacingS * static_cast<double>(i);
      if (s < 0 || s >= kChimeStopS) continue;
      value += chime_gain(s) * std::sin(2 * std::numbers::pi * kChimeTonesHz[i] * s);
    }
    sound.samples[n] = static_cast<int16_t>(std::lround(std::clamp(value, -1.0, 1.0) * 32767));
  }
  return sound;
}

}  // namespace tovalo::sound
