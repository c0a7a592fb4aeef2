#include "main_queue.hpp"

#include <glib.h>

#include <chrono>

namespace framework::gtk {

namespace {
// One dispatch runs queued work for at most this long, so a flood of posts cannot starve input
// and painting; the rest runs on the next turn of the loop.
constexpr auto kDispatchBudget = std::chrono::milliseconds(8);
}  // namespace

MainQueue::MainQueue() : main_thread_(std::this_thread::get_id()) {}

MainQueue::~MainQueue() { close(); }

void MainQueue::post(std::function<void()> fn) {
  std::unique_lock lock(mutex_);
  if (closed_) {
    lock.unlock();
    return;  // fn is destroyed here, outside the lock
  }
  queue_.push_back(std::move(fn));
  if (source_ == 0)
    source_ = g_idle_add_full(G_PRIORITY_DEFAULT, &MainQueue::dispatch, this, nullptr);
}

void MainQueue::close() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(queue_);
    if (source_ != 0) g_source_remove(source_);
    source_ = 0;
  }
  // Destroying a queued function may post again (a reply answering on drop): the queue is
  // closed by now, so that post is dropped too.
  dropped.clear();
}

int MainQueue::dispatch(void* data) {
  auto* self = static_cast<MainQueue*>(data);
  const auto deadline = std::chrono::steady_clock::now() + kDispatchBudget;
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(self->mutex_);
      if (self->queue_.empty()) {
        self->source_ = 0;
        return G_SOURCE_REMOVE;
      }
      if (std::chrono::steady_clock::now() >= deadline) return G_SOURCE_CONTINUE;
      fn = std::move(self->queue_.front());
      self->queue_.pop_front();
    }
    fn();
  }
}

}  // namespace framework::gtk
