#pragma once
// The way into the GTK thread from anywhere: functions run on the main loop in the order they
// were posted. Shared by everything that answers later (page replies), so a late answer after the
// backend is gone is dropped instead of touching freed memory.

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace framework::gtk {

class MainQueue : public std::enable_shared_from_this<MainQueue> {
 public:
  // Records the calling thread as the main thread.
  MainQueue();
  // The thread that runs the loop, if it is not the one that made the queue.
  void set_main_thread(std::thread::id id) { main_thread_ = id; }
  ~MainQueue();
  MainQueue(const MainQueue&) = delete;
  MainQueue& operator=(const MainQueue&) = delete;

  // Any thread. Never runs fn inline, so two posts from the main thread keep their order too.
  void post(std::function<void()> fn);
  bool on_main_thread() const { return std::this_thread::get_id() == main_thread_.load(); }
  // Main thread. Drops what is queued and everything posted later.
  void close();

 private:
  static int dispatch(void* self);

  std::atomic<std::thread::id> main_thread_;
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  unsigned source_ = 0;  // the idle source that drains the queue, 0 when none is scheduled
  bool closed_ = false;
};

}  // namespace framework::gtk
