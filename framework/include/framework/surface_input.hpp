#pragma once
// The input a Wayland client sees of its own surfaces, where it sees no other: the pointer while
// it is over one of them (entering, moving, its buttons, the modifiers the events carry) and
// which of them has the keyboard. The backend writes it from its windows' events on the
// main thread; readers on any thread get the latest state, or wait for the next change.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace framework {

struct SurfaceInputState {
  bool pointer_over = false;  // the pointer is over one of the program's surfaces
  double x = 0;               // where it last was: virtual screen, physical pixels
  double y = 0;
  bool ctrl_down = false;  // as the last pointer event carried them
  bool primary_down = false;
  uint64_t keyboard_surface = 0;  // the native handle of the surface with the keyboard; 0: none
  uint64_t changes = 0;           // counts every update
};

class SurfaceInput {
 public:
  SurfaceInputState read() const {
    std::lock_guard lock(mutex_);
    return state_;
  }
  // Changes the state under the lock and wakes the waiters.
  template <class F>
  void update(F&& change) {
    {
      std::lock_guard lock(mutex_);
      change(state_);
      ++state_.changes;
    }
    changed_.notify_all();
  }
  // Returns the state once its change count differs from `seen`, or when `timeout` has passed.
  SurfaceInputState wait_past(uint64_t seen, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return state_.changes != seen; });
    return state_;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  SurfaceInputState state_;
};

}  // namespace framework
