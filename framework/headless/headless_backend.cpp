/*
 * Runs the backend on a table of window records in memory and a queue of functions, without a
 * display. post() fills the queue from any thread and run() empties it on its own, until quit()
 * sets an exit code. One mutex guards the shared state; it is released before posted functions and
 * host callbacks run, because they may call back into the backend. init() must come first, since
 * it stores the host those callbacks go to.
 */
#include <fmt/format.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <thread>

#include "framework/headless.hpp"

namespace framework::headless {

struct HeadlessBackend::Impl {
  mutable std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> queue;
  // Set once quit() is called; being optional, it tells an exit code of 0 from no request to quit.
  std::optional<int> exit_code;
  std::thread::id main_thread;
  bool running = false;
  bool finished = false;  // posts after the loop ended are dropped, not kept forever

  BackendHost* host = nullptr;
  WindowId next_id = 1;
  std::map<WindowId, WindowRecord> windows;
  std::vector<Monitor> monitors = {
      Monitor{"HEADLESS-1", {0, 0}, {1920, 1080}, {{0, 0}, {1920, 1080}}, 1.0}};
  // An index into monitors that may lie past the end, which means there is no primary monitor.
  size_t primary = 0;
  CursorPosition cursor;
  std::string clipboard;

  // The caller must hold the mutex for as long as it uses the pointer. Adding windows does not
  // move a map's records, but erasing this one ends the pointer's life.
  Result<WindowRecord*> find(WindowId id) {
    auto it = windows.find(id);
    if (it == windows.end()) return fail("window not found");
    return &it->second;
  }
};

HeadlessBackend::HeadlessBackend() : impl_(std::make_unique<Impl>()) {}
HeadlessBackend::~HeadlessBackend() = default;

Status HeadlessBackend::init(const Context&, BackendHost& host, const std::filesystem::path&) {
  impl_->host = &host;
  // The thread that calls init() counts as the main one until run() records its own.
  impl_->main_thread = std::this_thread::get_id();
  return {};
}

int HeadlessBackend::run(std::function<void()> on_ready) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->main_thread = std::this_thread::get_id();
    impl_->running = true;
  }
  // Runs before any queued function, including those posted before run(). If it calls quit(), none
  // of them run.
  on_ready();
  for (;;) {
    std::function<void()> fn;
    {
      std::unique_lock lock(impl_->mutex);
      // The condition is tested before sleeping, so a post or quit made before this point is not
      // missed, and a spurious wakeup goes back to sleep.
      impl_->wake.wait(lock, [&] { return !impl_->queue.empty() || impl_->exit_code; });
      // Tested before the queue: functions still waiting when quit() is called are dropped, not
      // run.
      if (impl_->exit_code) break;
      // Moved out so that it can run unlocked; a function that calls post() or quit() would
      // otherwise block on the mutex its own thread holds.
      fn = std::move(impl_->queue.front());
      impl_->queue.pop_front();
    }
    fn();
  }
  std::unique_lock lock(impl_->mutex);
  impl_->running = false;
  impl_->finished = true;
  impl_->main_thread = {};  // a later thread may reuse the id
  // Taken out under the lock but destroyed after it: a dropped function may own objects whose
  // destructors call back into this backend.
  auto dropped = std::move(impl_->queue);
  int code = impl_->exit_code.value_or(0);
  lock.unlock();
  dropped.clear();
  return code;
}

void HeadlessBackend::quit(int code) {
  std::lock_guard lock(impl_->mutex);
  // The first code wins: quit(0) followed by quit(3) makes run() return 0.
  if (!impl_->exit_code) impl_->exit_code = code;
  impl_->wake.notify_all();
}

void HeadlessBackend::post(std::function<void()> fn) {
  std::unique_lock lock(impl_->mutex);
  if (impl_->finished) {
    lock.unlock();  // fn may own the last reference to things that lock us
    return;
  }
  impl_->queue.push_back(std::move(fn));
  impl_->wake.notify_all();
}

// False on every thread once run() has returned, because the cleared id matches no running thread.
bool HeadlessBackend::on_main_thread() const {
  std::lock_guard lock(impl_->mutex);
  return std::this_thread::get_id() == impl_->main_thread;
}

// ---- test controls ----

std::future<Result<Json>> HeadlessBackend::page_call(WindowId window, std::string cmd, Json args,
                                                     std::optional<PageOrigin> origin) {
  Json message = {{"cmd", std::move(cmd)}, {"args", std::move(args)}};
  return page_send(window, message.dump(), std::move(origin));
}

std::future<Result<Json>> HeadlessBackend::page_send(WindowId window, std::string message,
                                                     std::optional<PageOrigin> origin) {
  // Shared because std::function needs a copyable closure and a promise can only be moved.
  auto promise = std::make_shared<std::promise<Result<Json>>>();
  auto future = promise->get_future();
  // The message reaches the host on the loop's thread, and the future becomes ready when the host
  // replies. Waiting for it on that thread would block the loop that has to deliver it. If the
  // loop ends first, the closure is destroyed with its promise and get() throws a broken promise
  // error.
  post([this, window, promise, message = std::move(message), origin]() mutable {
    PageOrigin from;
    if (origin) {
      from = *origin;
    } else {
      // The url is read when the message is delivered, not when it is sent, and is empty if the
      // window has gone by then. The lock ends with this block, before the host is called.
      std::lock_guard lock(impl_->mutex);
      auto it = impl_->windows.find(window);
      from.url = it == impl_->windows.end() ? "" : it->second.url;
    }
    impl_->host->page_message(window, from, std::move(message), [promise](Result<Json> reply) {
      promise->set_value(std::move(reply));
    });
  });
  return future;
}

std::optional<ServedAsset> HeadlessBackend::fetch(std::string path) {
  // Goes to the host directly on the calling thread, not through the queue.
  return impl_->host->serve(path);
}

std::optional<WindowRecord> HeadlessBackend::record(WindowId window) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->windows.find(window);
  if (it == impl_->windows.end()) return std::nullopt;
  // A copy, so the caller can read it without the lock while the window changes or closes.
  return it->second;
}

std::optional<WindowId> HeadlessBackend::find(std::string_view label) const {
  std::lock_guard lock(impl_->mutex);
  // The map is ordered by id and ids only grow, so the oldest open window with the label is found.
  for (const auto& [id, w] : impl_->windows)
    if (w.definition.label == label) return id;
  return std::nullopt;
}

// Reads events back from the scripts that eval() recorded, in order. A script ending in
// deliver(7,{"event":"a","payload":1}) gives id 7, event "a" and payload 1; scripts of another
// form are skipped.
std::vector<Delivery> HeadlessBackend::deliveries(WindowId window) const {
  static constexpr std::string_view kPrefix = "window.__TOVALO_INTERNALS__.deliver(";
  std::vector<Delivery> out;
  auto rec = record(window);
  if (!rec) return out;
  for (const auto& script : rec->scripts) {
    if (!script.starts_with(kPrefix) || !script.ends_with(")")) continue;
    std::string_view body(script);
    body.remove_prefix(kPrefix.size());
    body.remove_suffix(1);
    // The first comma ends the id; later ones belong to the JSON.
    auto comma = body.find(',');
    Json record = Json::parse(body.substr(comma + 1));
    out.push_back(
        {std::stoull(std::string(body.substr(0, comma))), record["event"], record["payload"]});
  }
  return out;
}

// The index is not checked here; primary_monitor() reports no monitor when it is out of range.
void HeadlessBackend::set_monitors(std::vector<Monitor> monitors, size_t primary) {
  std::lock_guard lock(impl_->mutex);
  impl_->monitors = std::move(monitors);
  impl_->primary = primary;
}

void HeadlessBackend::set_cursor(CursorPosition position) {
  std::lock_guard lock(impl_->mutex);
  impl_->cursor = position;
}

std::string HeadlessBackend::clipboard() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->clipboard;
}

// Does what close_window() does, but from the queue, so the host hears of it on the loop's thread
// and only while the loop runs.
void HeadlessBackend::user_closes(WindowId window) {
  post([this, window] {
    {
      std::lock_guard lock(impl_->mutex);
      // Erased before the host is told, so a lookup from its callback no longer finds the window.
      impl_->windows.erase(window);
    }
    impl_->host->window_destroyed(window);
  });
}

// ---- Backend ----

Result<WindowId> HeadlessBackend::create_window(const WindowDefinition& definition) {
  std::lock_guard lock(impl_->mutex);
  WindowRecord rec;
  // Ids start at 1 and are not reused after a window closes.
  rec.id = impl_->next_id++;
  rec.definition = definition;
  // The definition's size is stored as physical pixels without conversion, in keeping with
  // scale_factor(), which reports 1.0 for every window.
  rec.size = {static_cast<uint32_t>(definition.width), static_cast<uint32_t>(definition.height)};
  rec.visible = definition.visible;
  rec.focusable = definition.focusable;
  rec.url = fmt::format("{}/{}", kAppOrigin, definition.url);
  impl_->windows[rec.id] = rec;
  return rec.id;
}

void HeadlessBackend::close_window(WindowId window) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->windows.erase(window);
  }
  // Called on the caller's thread before close_window() returns, and also when the id was unknown.
  impl_->host->window_destroyed(window);
}

// The script is only recorded, never run.
Status HeadlessBackend::eval(WindowId window, const std::string& script) {
  std::lock_guard lock(impl_->mutex);
  auto w = impl_->find(window);
  if (!w) return fail(w.error());
  (*w)->scripts.push_back(script);
  return {};
}

// Generates a getter that looks the window up and evaluates expr under the lock. An unknown window
// is an error even where expr ignores the record, as for scale_factor. current_monitor gives the
// first monitor wherever the window is.
#define HEADLESS_QUERY(type, name, expr)                \
  Result<type> HeadlessBackend::name(WindowId window) { \
    std::lock_guard lock(impl_->mutex);                 \
    auto found = impl_->find(window);                   \
    if (!found) return fail(found.error());             \
    [[maybe_unused]] WindowRecord& w = **found;         \
    return expr;                                        \
  }
// Windows have no frame here, so inner and outer values are the same.
HEADLESS_QUERY(PhysicalPosition, outer_position, w.position)
HEADLESS_QUERY(PhysicalPosition, inner_position, w.position)
HEADLESS_QUERY(PhysicalSize, inner_size, w.size)
HEADLESS_QUERY(PhysicalSize, outer_size, w.size)
HEADLESS_QUERY(double, scale_factor, 1.0)
HEADLESS_QUERY(std::optional<Monitor>, current_monitor,
               impl_->monitors.empty() ? std::optional<Monitor>() : impl_->monitors.front())
HEADLESS_QUERY(bool, is_visible, w.visible)
HEADLESS_QUERY(bool, is_minimized, w.minimized)
HEADLESS_QUERY(bool, is_focused, w.focused)
HEADLESS_QUERY(bool, is_focusable, w.focusable)
HEADLESS_QUERY(bool, ignores_cursor_events, w.ignore_cursor)
HEADLESS_QUERY(uint64_t, native_handle, static_cast<uint64_t>(w.id))
#undef HEADLESS_QUERY

#define HEADLESS_CHANGE(name, params, body) \
  Status HeadlessBackend::name params {     \
    std::lock_guard lock(impl_->mutex);     \
    auto found = impl_->find(window);       \
    if (!found) return fail(found.error()); \
    WindowRecord& w = **found;              \
    body;                                   \
    return {};                              \
  }
HEADLESS_CHANGE(set_position, (WindowId window, PhysicalPosition p), w.position = p)
HEADLESS_CHANGE(set_size, (WindowId window, PhysicalSize s), w.size = s)
HEADLESS_CHANGE(show, (WindowId window), w.visible = true; w.minimized = false)
HEADLESS_CHANGE(hide, (WindowId window), w.visible = false)
HEADLESS_CHANGE(unminimize, (WindowId window), w.minimized = false)
HEADLESS_CHANGE(minimize, (WindowId window), w.minimized = true)
HEADLESS_CHANGE(set_focus, (WindowId window), if (w.focusable) w.focused = true)
HEADLESS_CHANGE(set_focusable, (WindowId window, bool f), w.focusable = f;
                if (!f) w.focused = false)
HEADLESS_CHANGE(set_ignore_cursor_events, (WindowId window, bool i), w.ignore_cursor = i;
                w.input_region.reset())
HEADLESS_CHANGE(set_input_region, (WindowId window, PhysicalRect r), w.ignore_cursor = false;
                w.input_region = r)
HEADLESS_CHANGE(set_opacity, (WindowId window, double o), w.opacity = o)
#undef HEADLESS_CHANGE

Status HeadlessBackend::set_blank(WindowId window, bool blank, std::function<void()> drawn) {
  {
    // The lock ends before drawn() runs, so the callback may use the backend. For an unknown
    // window it is not called at all.
    std::lock_guard lock(impl_->mutex);
    auto found = impl_->find(window);
    if (!found) return fail(found.error());
    (*found)->blank = blank;
  }
  // No frames here: the blank window is "drawn" at once.
  drawn();
  return {};
}

Result<std::vector<Monitor>> HeadlessBackend::available_monitors() {
  std::lock_guard lock(impl_->mutex);
  return impl_->monitors;
}

Result<std::optional<Monitor>> HeadlessBackend::primary_monitor() {
  std::lock_guard lock(impl_->mutex);
  // No primary is a success with an empty value, not an error: one monitor with index 1, or an
  // empty list, ends here.
  if (impl_->primary >= impl_->monitors.size()) return std::optional<Monitor>();
  return std::optional<Monitor>(impl_->monitors[impl_->primary]);
}

Result<CursorPosition> HeadlessBackend::cursor_position() {
  std::lock_guard lock(impl_->mutex);
  return impl_->cursor;
}

Status HeadlessBackend::write_clipboard_text(const std::string& text) {
  std::lock_guard lock(impl_->mutex);
  impl_->clipboard = text;
  return {};
}

}  // namespace framework::headless
