/*
 * Plays the chime on one worker thread, while callers only raise a flag. ring and the destructor
 * set wanted_ or ending_ under mutex_ and wake run, which sleeps until either is set.
 */
#include "sound/chime_player.hpp"

#include <pthread.h>

#include "base/report.hpp"
#include "sound/chime.hpp"

namespace tovalo::sound {

ChimePlayer::ChimePlayer(std::shared_ptr<platform::SoundOutput> output)
    : output_(std::move(output)) {}

ChimePlayer::~ChimePlayer() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  wake_.notify_all();
  // A play in progress ends within the output's own bound.
  if (thread_.joinable()) thread_.join();
}

void ChimePlayer::ring() {
  std::lock_guard lock(mutex_);
  wanted_ = true;
  if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  wake_.notify_all();
}

void ChimePlayer::run() {
  pthread_setname_np(pthread_self(), "tovalo-chime");
  const platform::Sound chime = chime_sound();
  bool reported = false;
  std::unique_lock lock(mutex_);
  for (;;) {
    // A ring made before the thread first waits is not lost: the flag is tested before sleeping.
    wake_.wait(lock, [&] { return wanted_ || ending_; });
    // Ending wins over a ring still waiting, which is dropped.
    if (ending_) return;
    // Cleared before the play, not after, or a ring made during it would be wiped out.
    wanted_ = false;
    lock.unlock();
    // An exception leaving the thread's function would terminate the whole program.
    try {
      auto played = output_->play(chime);
      if (played) {
        reported = false;
      } else if (!reported) {
        base::report("can't play the timer's chime", played.error());
        reported = true;
      }
    } catch (...) {
      base::report("can't play the timer's chime", base::exception_text(std::current_exception()));
    }
    lock.lock();
  }
}

}  // namespace tovalo::sound
