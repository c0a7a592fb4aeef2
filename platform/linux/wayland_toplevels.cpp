/*
 * Follows the compositor's outputs and windows through the wlr foreign-toplevel protocol, to tell
 * whether an activated full-screen window is on a given monitor. follow() sets up the connection
 * on the caller's thread and then hands it to a thread of its own, whose callbacks update the
 * lists in Impl under a mutex and call the listener with that mutex released. ToplevelForeground
 * asks this state first and an inner source once the state is lost. ToplevelEvents merges the
 * changes with an inner event source, read on a second thread, into one wait().
 */
#include "platform/linux/wayland_toplevels.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace tovalo::platform {

namespace {

// Full screen came with version 2; 3 adds only the parent event.
constexpr uint32_t kLeastManager = 2;
// Binding a higher version could bring events that kToplevelListener has no handler for.
constexpr uint32_t kMostManager = 3;
// The inner events are waited for in slices this long, so their thread notices the end.
constexpr std::chrono::milliseconds kInnerSlice{500};

// One wl_output. The name is the registry's number for it, by which on_global_remove finds it
// again; scale starts at 1 because a version 1 output never sends one.
struct Output {
  WaylandToplevels::Impl* owner = nullptr;
  uint32_t name = 0;
  wl_output* proxy = nullptr;
  int32_t x = 0, y = 0, width = 0, height = 0, scale = 1;
};

struct Toplevel {
  WaylandToplevels::Impl* owner = nullptr;
  zwlr_foreign_toplevel_handle_v1* proxy = nullptr;
  // As of the last done event, and as the events since it have it.
  bool activated = false, fullscreen = false;
  // Touched by the event callbacks alone, which run on one thread at a time, so filling these
  // needs no lock.
  bool next_activated = false, next_fullscreen = false;
  // Borrowed pointers: on_global_remove takes an output out of both lists before destroying it.
  std::vector<wl_output*> outputs, next_outputs;
};

int32_t clamped(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Where the bar's placement sees the output: its position times its scale, its mode's size.
ScreenRect place_of(const Output& o) {
  // An output at x 1920 with scale 2 and a mode 3840 wide spans 3840 to 7680. The sums are made in
  // 64 bits, so extreme values are clamped instead of overflowing.
  const int64_t left = int64_t{o.x} * o.scale, top = int64_t{o.y} * o.scale;
  return {clamped(left), clamped(top), clamped(left + o.width), clamped(top + o.height)};
}

// The shared area in pixels. Rectangles that only touch, such as 0 to 1920 and 1920 to 3840, have
// width 0 and so share nothing; the signs are tested first, as two negative sides would multiply
// to a positive area.
int64_t overlap(const ScreenRect& a, const ScreenRect& b) {
  const int64_t w = int64_t{std::min(a.right, b.right)} - std::max(a.left, b.left);
  const int64_t h = int64_t{std::min(a.bottom, b.bottom)} - std::max(a.top, b.top);
  return w > 0 && h > 0 ? w * h : 0;
}

}  // namespace

// The callbacks hold plain pointers to this object, so it stays at one heap address from follow()
// until its destructor has joined the thread.
struct WaylandToplevels::Impl {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  zwlr_foreign_toplevel_manager_v1* manager = nullptr;
  int stop_fd = -1;
  std::thread thread;

  // Written on the following thread (and while follow() sets up), read from any.
  mutable std::mutex mutex;
  std::vector<std::unique_ptr<Output>> outputs;
  std::vector<std::unique_ptr<Toplevel>> toplevels;
  // Once set it stays set, and the answers are then left to the fallback.
  bool lost = false;
  uint64_t changes = 0;
  std::function<void()> listener;

  ~Impl();
  // Takes the mutex itself, so callers must have released it. The listener is copied and called
  // outside the lock, which lets it call back into WaylandToplevels without a deadlock.
  void changed() {
    std::function<void()> tell;
    {
      std::lock_guard lock(mutex);
      ++changes;
      tell = listener;
    }
    if (tell) tell();
  }
  void run();
};

namespace {

using Impl = WaylandToplevels::Impl;

// ---- outputs ----

// Each value is written under the lock, for readers on other threads; the done that ends a
// burst of them tells the watcher.
template <class F>
void change_output(void* data, F&& change) {
  auto* output = static_cast<Output*>(data);
  std::lock_guard lock(output->owner->mutex);
  change(*output);
}
void on_geometry(void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t,
                 const char*, const char*, int32_t) {
  change_output(data, [&](Output& o) { o.x = x, o.y = y; });
}
void on_mode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
  // An output may list modes it isn't using; taking one of those would give it the wrong size.
  if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
  change_output(data, [&](Output& o) { o.width = width, o.height = height; });
}
void on_scale(void* data, wl_output*, int32_t factor) {
  // A factor of 0 would move each output to the origin, and a negative one would mirror its
  // position.
  change_output(data, [&](Output& o) { o.scale = std::max(1, factor); });
}
void on_output_done(void* data, wl_output*) { static_cast<Output*>(data)->owner->changed(); }
// The handlers stand in the protocol's event order. Outputs are bound at version 2 at most, so
// handlers for later events can stay null.
const wl_output_listener kOutputListener = {on_geometry, on_mode, on_output_done, on_scale};

// ---- toplevels ----

Toplevel* toplevel_of(void* data) { return static_cast<Toplevel*>(data); }

// Unused, but libwayland aborts when an event arrives for a null handler.
void on_title(void*, zwlr_foreign_toplevel_handle_v1*, const char*) {}
void on_app_id(void*, zwlr_foreign_toplevel_handle_v1*, const char*) {}
void on_output_enter(void* data, zwlr_foreign_toplevel_handle_v1*, wl_output* output) {
  auto& next = toplevel_of(data)->next_outputs;
  if (std::find(next.begin(), next.end(), output) == next.end()) next.push_back(output);
}
void on_output_leave(void* data, zwlr_foreign_toplevel_handle_v1*, wl_output* output) {
  std::erase(toplevel_of(data)->next_outputs, output);
}
void on_state(void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* states) {
  Toplevel* t = toplevel_of(data);
  // Each event carries the full set of states, so one that is missing is off: activated alone,
  // after activated and full screen, means full screen has ended.
  t->next_activated = t->next_fullscreen = false;
  // An array of 32-bit values; a short tail is ignored.
  const size_t count = states->size / sizeof(uint32_t);
  const auto* values = static_cast<const uint32_t*>(states->data);
  for (size_t i = 0; i < count; ++i) {
    if (values[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED) t->next_activated = true;
    if (values[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_FULLSCREEN) t->next_fullscreen = true;
  }
}
// Makes the collected values the current ones in one step, so readers never see half a burst. The
// output lists are compared in order, so a change from A, B to B, A counts as a difference and
// costs one spare wake.
void on_done(void* data, zwlr_foreign_toplevel_handle_v1*) {
  Toplevel* t = toplevel_of(data);
  Impl* impl = t->owner;
  bool differs = false;
  {
    std::lock_guard lock(impl->mutex);
    differs = t->activated != t->next_activated || t->fullscreen != t->next_fullscreen ||
              t->outputs != t->next_outputs;
    t->activated = t->next_activated;
    t->fullscreen = t->next_fullscreen;
    t->outputs = t->next_outputs;
  }
  // Titles change often (a terminal, a player); only what the answer reads wakes anyone.
  if (differs) impl->changed();
}
void on_closed(void* data, zwlr_foreign_toplevel_handle_v1* proxy) {
  // Read before the erase, which frees the Toplevel that data points to.
  Impl* impl = toplevel_of(data)->owner;
  {
    std::lock_guard lock(impl->mutex);
    std::erase_if(impl->toplevels, [&](const auto& t) { return t->proxy == proxy; });
  }
  zwlr_foreign_toplevel_handle_v1_destroy(proxy);
  impl->changed();
}
void on_parent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}
const zwlr_foreign_toplevel_handle_v1_listener kToplevelListener = {
    on_title, on_app_id, on_output_enter, on_output_leave, on_state, on_done, on_closed, on_parent};

void on_toplevel(void* data, zwlr_foreign_toplevel_manager_v1*,
                 zwlr_foreign_toplevel_handle_v1* proxy) {
  auto* impl = static_cast<Impl*>(data);
  auto toplevel = std::make_unique<Toplevel>();
  toplevel->owner = impl;
  toplevel->proxy = proxy;
  // The listener's pointer stays good after the move below, since only the unique_ptr moves and
  // not the Toplevel.
  zwlr_foreign_toplevel_handle_v1_add_listener(proxy, &kToplevelListener, toplevel.get());
  std::lock_guard lock(impl->mutex);
  impl->toplevels.push_back(std::move(toplevel));
}
// The manager will report no more windows, so the lists can't be relied on from here, even though
// the connection itself still works.
void on_finished(void* data, zwlr_foreign_toplevel_manager_v1*) {
  auto* impl = static_cast<Impl*>(data);
  {
    std::lock_guard lock(impl->mutex);
    impl->lost = true;
  }
  impl->changed();
}
const zwlr_foreign_toplevel_manager_v1_listener kManagerListener = {on_toplevel, on_finished};

// ---- the registry ----

void on_global(void* data, wl_registry* registry, uint32_t name, const char* interface,
               uint32_t version) {
  auto* impl = static_cast<Impl*>(data);
  if (std::strcmp(interface, wl_output_interface.name) == 0) {
    auto output = std::make_unique<Output>();
    output->owner = impl;
    output->name = name;
    output->proxy = static_cast<wl_output*>(
        wl_registry_bind(registry, name, &wl_output_interface, std::min<uint32_t>(version, 2)));
    wl_output_add_listener(output->proxy, &kOutputListener, output.get());
    std::lock_guard lock(impl->mutex);
    impl->outputs.push_back(std::move(output));
  } else if (std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) == 0 &&
             version >= kLeastManager && impl->manager == nullptr) {
    // Only the first manager of version 2 or later is bound. With none, the pointer stays null and
    // follow() gives up.
    impl->manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_foreign_toplevel_manager_v1_interface,
                         std::min(version, kMostManager)));
    zwlr_foreign_toplevel_manager_v1_add_listener(impl->manager, &kManagerListener, impl);
  }
}

void on_global_remove(void* data, wl_registry*, uint32_t name) {
  auto* impl = static_cast<Impl*>(data);
  wl_output* gone = nullptr;
  {
    std::lock_guard lock(impl->mutex);
    auto it = std::find_if(impl->outputs.begin(), impl->outputs.end(),
                           [&](const auto& o) { return o->name == name; });
    // The registry also reports the removal of globals that were never kept here.
    if (it == impl->outputs.end()) return;
    gone = (*it)->proxy;
    impl->outputs.erase(it);
    // A later output's proxy could be given the same address, and a stale pointer would then place
    // the window on it.
    for (auto& t : impl->toplevels) {
      std::erase(t->outputs, gone);
      std::erase(t->next_outputs, gone);
    }
  }
  wl_output_destroy(gone);
  impl->changed();
}

const wl_registry_listener kRegistryListener = {on_global, on_global_remove};

}  // namespace

void Impl::run() {
  pthread_setname_np(pthread_self(), "tovalo-toplevels");
  const int fd = wl_display_get_fd(display);
  for (;;) {
    // libwayland refuses to prepare a read while events are still queued, so those are dispatched
    // first.
    while (wl_display_prepare_read(display) != 0)
      if (wl_display_dispatch_pending(display) < 0) break;
    wl_display_flush(display);
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    // After an interrupting signal revents are zero, so the round cancels its read and starts
    // again.
    if (poll(fds, 2, -1) < 0 && errno != EINTR) {
      wl_display_cancel_read(display);
      break;
    }
    // The destructor has written to the eventfd. This returns without marking the state lost or
    // telling the listener, as the object is going away.
    if (fds[1].revents != 0) {
      wl_display_cancel_read(display);
      return;
    }
    // Data is read ahead of the hang-up test, so the last events before a disconnect still count.
    if (fds[0].revents & POLLIN) {
      if (wl_display_read_events(display) < 0) break;
    } else {
      wl_display_cancel_read(display);
      if (fds[0].revents & (POLLERR | POLLHUP)) break;
    }
    if (wl_display_dispatch_pending(display) < 0) break;
  }
  {
    std::lock_guard lock(mutex);
    lost = true;
  }
  changed();
}

// ---- WaylandToplevels ----

std::shared_ptr<WaylandToplevels> WaylandToplevels::follow(const char* display_name) {
  // Each early return below leaves the clean-up to Impl's destructor, which copes with a half-made
  // object.
  auto impl = std::make_unique<Impl>();
  impl->display = wl_display_connect(display_name);
  if (!impl->display) return nullptr;
  impl->registry = wl_display_get_registry(impl->display);
  wl_registry_add_listener(impl->registry, &kRegistryListener, impl.get());
  // The globals, then the outputs' values and the toplevels there are now.
  if (wl_display_roundtrip(impl->display) < 0 || impl->manager == nullptr ||
      wl_display_roundtrip(impl->display) < 0)
    return nullptr;
  impl->stop_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (impl->stop_fd < 0) return nullptr;
  auto toplevels = std::make_shared<WaylandToplevels>(std::move(impl));
  Impl* running = toplevels->impl_.get();
  // Started last, because the round trips above dispatch the same callbacks on this thread. The
  // plain pointer is enough, as the destructor joins before anything is freed.
  running->thread = std::thread([running] { running->run(); });
  return toplevels;
}

WaylandToplevels::WaylandToplevels(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

WaylandToplevels::Impl::~Impl() {
  // The thread ends first, since it uses everything released below; the display goes last, since
  // the proxies belong to it.
  if (thread.joinable()) {
    const uint64_t one = 1;
    (void)!write(stop_fd, &one, sizeof one);
    thread.join();
  }
  if (stop_fd >= 0) close(stop_fd);
  for (auto& t : toplevels) zwlr_foreign_toplevel_handle_v1_destroy(t->proxy);
  for (auto& o : outputs) wl_output_destroy(o->proxy);
  if (manager) zwlr_foreign_toplevel_manager_v1_destroy(manager);
  if (registry) wl_registry_destroy(registry);
  if (display) wl_display_disconnect(display);
}

WaylandToplevels::~WaylandToplevels() = default;

// No value means the state is lost, while a monitor that no output overlaps gives a plain false.
// The output sharing the largest area with the monitor is taken, and on a tie the first one found.
std::optional<bool> WaylandToplevels::active_fullscreen_on(const ScreenRect& monitor) const {
  std::lock_guard lock(impl_->mutex);
  if (impl_->lost) return std::nullopt;
  const Output* on = nullptr;
  int64_t most = 0;
  for (const auto& o : impl_->outputs) {
    if (const int64_t area = overlap(place_of(*o), monitor); area > most) most = area, on = o.get();
  }
  if (on == nullptr) return false;
  return std::any_of(impl_->toplevels.begin(), impl_->toplevels.end(), [&](const auto& t) {
    return t->activated && t->fullscreen &&
           std::find(t->outputs.begin(), t->outputs.end(), on->proxy) != t->outputs.end();
  });
}

uint64_t WaylandToplevels::changes() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->changes;
}

// There is one listener: a new one replaces it and null removes it. A copy already taken by
// changed() may still run after this returns.
void WaylandToplevels::on_change(std::function<void()> listener) {
  std::lock_guard lock(impl_->mutex);
  impl_->listener = std::move(listener);
}

// ---- the wrappers ----

std::optional<bool> ToplevelForeground::fullscreen_on(const ScreenRect& monitor) {
  // A false is an answer too; the inner source is asked only when there is none.
  if (auto said = toplevels_->active_fullscreen_on(monitor)) return said;
  return inner_->fullscreen_on(monitor);
}

// Held jointly by the object, its inner thread and, weakly, the listener. The mutex guards the
// fields below it but not inner, which is set before the thread starts.
struct ToplevelEvents::Shared {
  std::unique_ptr<DesktopEvents> inner;
  std::mutex mutex;
  std::condition_variable woken;
  // Gathers events between waits, so those that come while nobody waits are kept for the next
  // call.
  DesktopWake kept;
  bool inner_lost = false;
  bool toplevels_changed = false;
  bool stop = false;
};

ToplevelEvents::ToplevelEvents(std::unique_ptr<DesktopEvents> inner,
                               std::shared_ptr<WaylandToplevels> toplevels)
    : shared_(std::make_shared<Shared>()), toplevels_(std::move(toplevels)) {
  shared_->inner = std::move(inner);
  // Read before the listener is set, so a change in between still shows as a differing count in
  // the next wait().
  seen_ = toplevels_->changes();
  // The weak pointer matters because a call already under way on the toplevels' thread can outlast
  // this object.
  toplevels_->on_change([weak = std::weak_ptr(shared_)] {
    auto shared = weak.lock();
    if (!shared) return;
    {
      std::lock_guard lock(shared->mutex);
      shared->toplevels_changed = true;
    }
    shared->woken.notify_all();
  });
  inner_thread_ = std::thread([shared = shared_] {
    pthread_setname_np(pthread_self(), "tovalo-events");
    for (;;) {
      {
        std::lock_guard lock(shared->mutex);
        if (shared->stop) return;
      }
      // Waits without the lock, or wait() and interrupt() would be held up for a whole slice.
      const auto got = shared->inner->wait(kInnerSlice);
      {
        std::lock_guard lock(shared->mutex);
        if (!got) {
          shared->inner_lost = true;
        } else {
          shared->kept.input |= got->input;
          shared->kept.foreground |= got->foreground;
          shared->kept.screens |= got->screens;
          shared->kept.stacking |= got->stacking;
        }
      }
      // A slice that passed without events wakes nobody.
      if (!got || got->any()) shared->woken.notify_all();
      if (!got) return;
    }
  });
}

ToplevelEvents::~ToplevelEvents() {
  // The flag is set before the interrupt, so the thread sees it as soon as its wait returns.
  // Should the interrupt be missed, the join waits for about one slice.
  toplevels_->on_change(nullptr);
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stop = true;
  }
  shared_->inner->interrupt();
  if (inner_thread_.joinable()) inner_thread_.join();
}

void ToplevelEvents::interrupt() {
  {
    std::lock_guard lock(shared_->mutex);
    // Stored as well as signalled, so a nudge that comes between two waits is handed out by the
    // next one.
    shared_->kept.nudged = true;
  }
  shared_->woken.notify_all();
}

std::optional<DesktopWake> ToplevelEvents::wait(std::chrono::milliseconds timeout) {
  std::unique_lock lock(shared_->mutex);
  shared_->woken.wait_for(lock, timeout, [&] {
    return shared_->kept.any() || shared_->inner_lost || shared_->toplevels_changed;
  });
  // Without the inner events the watcher must poll: the toplevels alone can't tell it of input.
  if (shared_->inner_lost) return std::nullopt;
  // Taken and cleared under one lock, so each event is handed out once; after a time-out this is
  // simply an empty wake.
  DesktopWake wake = std::exchange(shared_->kept, DesktopWake{});
  shared_->toplevels_changed = false;
  // Released first, so this mutex is never held while the toplevels' own is taken.
  lock.unlock();
  // The count decides, not the flag: going from 7 to 9 gives one foreground wake for both changes,
  // and an unchanged count gives none.
  if (const uint64_t now = toplevels_->changes(); now != seen_) {
    seen_ = now;
    wake.foreground = true;
  }
  return wake;
}

}  // namespace tovalo::platform
