#pragma once
// Plays the chime on a thread of its own ("tovalo-chime", started by the first ring), so no
// caller waits for the sound server.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/sound_output.hpp"

namespace tovalo::sound {

class ChimePlayer {
 public:
  explicit ChimePlayer(std::shared_ptr<platform::SoundOutput> output);
  ~ChimePlayer();
  ChimePlayer(const ChimePlayer&) = delete;
  ChimePlayer& operator=(const ChimePlayer&) = delete;

  // Returns at once. Rings asked for while one plays become one more chime after it, however
  // many there were. A failure is one line on standard error, then none until a chime played.
  void ring();

 private:
  void run();

  std::shared_ptr<platform::SoundOutput> output_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool wanted_ = false;
  bool ending_ = false;
  std::thread thread_;
};

}  // namespace tovalo::sound
