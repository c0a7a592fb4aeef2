#pragma once
// Short sounds played through the desktop's sound server.

#include <cstdint>
#include <string>
#include <tl/expected.hpp>
#include <vector>

namespace tovalo::platform {

// Mono, signed 16-bit samples.
struct Sound {
  // What the desktop's sound settings call the stream while it plays.
  std::string name;
  unsigned rate = 48000;
  std::vector<int16_t> samples;
};

class SoundOutput {
 public:
  virtual ~SoundOutput() = default;
  // Plays the sound to its end and returns once it has been played out, or fails with the
  // reason (no sound server, say). Blocks, for a bounded time: call it from a thread of its own.
  virtual tl::expected<void, std::string> play(const Sound& sound) = 0;
};

}  // namespace tovalo::platform
