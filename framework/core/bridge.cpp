// The page bridge: page messages become commands or framework operations, and events are
// delivered to the listeners the pages registered.

#include <fmt/format.h>

#include <algorithm>

#include "app_core.hpp"
#include "framework/page_data.hpp"

namespace framework::detail {

namespace {

// Framework modules as the pages name them, and the manifest that grants their operations.
std::optional<std::string> manifest_of(std::string_view module) {
  // The transparent comparison std::less<> lets find take a string_view without building a string
  // for each lookup.
  static const std::map<std::string, std::string, std::less<>> kModules = {
      {"app", "core:app"},
      {"event", "core:event"},
      {"image", "core:image"},
      {"menu", "core:menu"},
      {"path", "core:path"},
      {"resources", "core:resources"},
      {"tray", "core:tray"},
      {"webview", "core:webview"},
      {"window", "core:window"},
      {"autostart", "autostart"},
      {"updater", "updater"},
      {"global-shortcut", "global-shortcut"},
      {"clipboard-manager", "clipboard-manager"},
  };
  auto it = kModules.find(module);
  if (it == kModules.end()) return std::nullopt;
  return it->second;
}

// Pages may write operations with underscores, while the grants and the checks below use hyphens:
// inner_size becomes inner-size.
std::string hyphenated(std::string_view operation) {
  std::string out(operation);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

bool served_by_host(const PageOrigin& origin) {
  // The slash closes the host part, so a longer host that merely begins with the same text doesn't
  // match. A page in a subframe is refused whatever its address.
  return origin.main_frame && origin.url.starts_with(std::string(kAppOrigin) + "/");
}

std::string compact(const Json& value) {
  // The replace handler puts a substitute character where the text isn't valid UTF-8; the default
  // handler would throw.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Parses like Json::parse (a failure gives a discarded value) and lists the objects that held a
// repeated member, as pointers with "*" for array elements.
Json parse_noting_repeats(const std::string& text, std::vector<std::string>& repeated) {
  struct Frame {
    std::string path;
    bool array;
    std::set<std::string> keys;
  };
  // One frame for each object or array that is open, innermost last. Keys are tracked per frame,
  // so the same name in two different objects is no repeat.
  std::vector<Frame> frames;
  std::string pending_key;
  auto child_path = [&] {
    if (frames.empty()) return std::string();
    return frames.back().path + "/" + (frames.back().array ? std::string("*") : pending_key);
  };
  Json::parser_callback_t note = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
      case Json::parse_event_t::array_start:
        frames.push_back({child_path(), event == Json::parse_event_t::array_start, {}});
        break;
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        if (!frames.empty()) frames.pop_back();
        break;
      case Json::parse_event_t::key:
        pending_key = parsed.get<std::string>();
        // insert reports false for a key the object already has. The search keeps each path in the
        // list once, however many keys repeat there.
        if (!frames.empty() && !frames.back().keys.insert(pending_key).second &&
            std::find(repeated.begin(), repeated.end(), frames.back().path) == repeated.end())
          repeated.push_back(frames.back().path);
        break;
      case Json::parse_event_t::value:
        break;
    }
    // Returning true keeps every value, so the callback only observes and the parsed result isn't
    // filtered.
    return true;
  };
  return Json::parse(text, note, false);
}

}  // namespace

// Accepts a non-empty name of ASCII letters, digits and "-", "/", ":" or "_". So "file:drop-1"
// passes, while "file.drop" and a name with a space fail.
bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

// Takes a message through its checks in order: origin, window, shape. A command starting with
// "plugin:" then goes to handle_plugin and any other goes to the application's invoke handler.
void AppCore::page_message(WindowId window, const PageOrigin& origin, std::string message,
                           std::function<void(Result<Json>)> reply_fn) {
  // The reply holds this reference, so the core stays alive until a late answer from another
  // thread has been delivered.
  auto self = shared_from_this();
  // Replies may come from any thread; the backend answers the page on the main thread.
  Reply reply([self, reply_fn = std::move(reply_fn)](Result<Json> result) mutable {
    if (self->backend->on_main_thread()) {
      reply_fn(std::move(result));
    } else {
      self->backend->post([reply_fn = std::move(reply_fn), result = std::move(result)]() mutable {
        reply_fn(std::move(result));
      });
    }
  });

  if (!served_by_host(origin)) {
    reply.err("the bridge is only open to the application's own pages");
    return;
  }
  auto label = label_of(window);
  if (!label) {
    reply.err("window not found");
    return;
  }
  std::vector<std::string> repeated;
  Json parsed = parse_noting_repeats(message, repeated);
  if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("cmd") ||
      !parsed["cmd"].is_string()) {
    reply.err("invalid bridge message");
    return;
  }
  std::string cmd = parsed["cmd"].get<std::string>();
  Json args = parsed.contains("args") ? parsed["args"] : Json::object();

  if (cmd.starts_with("plugin:")) {
    // 7 is the length of "plugin:", so "plugin:window.inner_size" is passed on as
    // "window.inner_size".
    handle_plugin(window, *label, std::string_view(cmd).substr(7), args, std::move(reply));
    return;
  }
  CommandRequest request{cmd, std::move(args), *label, std::move(reply), {}};
  for (const auto& pointer : repeated)
    if (pointer.starts_with("/args")) request.repeated_keys.push_back(pointer.substr(5));
  App handle = app();
  bool handled = invoke_handler && invoke_handler(handle, request);
  // A handler that returns true takes over the reply and may answer later. The not-found error is
  // sent only if the command was declined and no answer has been given.
  if (!handled && request.reply.pending()) request.reply.err(not_found_error(cmd));
}

// Maps the module to its manifest, checks the grant for the calling window and only then looks at
// the arguments. "window.inner_size" becomes manifest "core:window" and operation "inner-size".
void AppCore::handle_plugin(WindowId window, const std::string& label, std::string_view operation,
                            const Json& args, Reply reply) {
  auto dot = operation.find('.');
  auto manifest = manifest_of(operation.substr(0, dot));
  // Without a dot, substr above returned the whole text, which may still name a module. This has
  // to be tested before dot + 1 is used, because npos + 1 wraps round to 0.
  if (dot == std::string_view::npos || !manifest) {
    reply.err(not_found_error(fmt::format("plugin:{}", operation)));
    return;
  }
  std::string op = hyphenated(operation.substr(dot + 1));
  // The last argument can be a plain true because page_message has already turned away messages
  // from any other origin.
  if (!grant_allows(context.grants, *manifest, op, label, true)) {
    reply.err(fmt::format("{}.{} not allowed on window \"{}\"", *manifest, op, label));
    return;
  }

  if (*manifest == "core:event") {
    // The name is checked ahead of the single operations, so unlisten needs a valid event name
    // too, although it finds its listener by number.
    auto event = args.contains("event") && args["event"].is_string()
                     ? args["event"].get<std::string>()
                     : std::string();
    if (!valid_event_name(event)) {
      reply.err("invalid event name");
      return;
    }
    if (op == "listen") {
      if (!args.contains("handler") || !args["handler"].is_number_unsigned()) {
        reply.err(invalid_argument_error("plugin:event.listen", "handler", "expected a number"));
        return;
      }
      uint64_t id;
      {
        // The number is drawn and the listener added under one lock, so two registrations can't
        // share an id. Ids start at 1.
        std::lock_guard lock(listeners_mutex_);
        id = next_event_id_++;
        listeners_.push_back({window, id, args["handler"].get<uint64_t>(), event});
      }
      reply.ok(id);
      return;
    }
    if (op == "unlisten") {
      if (!args.contains("eventId") || !args["eventId"].is_number_unsigned()) {
        reply.err(invalid_argument_error("plugin:event.unlisten", "eventId", "expected a number"));
        return;
      }
      uint64_t id = args["eventId"].get<uint64_t>();
      std::lock_guard lock(listeners_mutex_);
      // The window must match as well as the id, so a page can't remove a listener that belongs to
      // another window.
      std::erase_if(listeners_,
                    [&](const Listener& l) { return l.event_id == id && l.window == window; });
      reply.ok(nullptr);
      return;
    }
    if (op == "emit" || op == "emit-to") {
      auto status = emit(event, args.contains("payload") ? args["payload"] : Json());
      status ? reply.ok(nullptr) : reply.err(status.error());
      return;
    }
  }
  if (*manifest == "core:app") {
    if (op == "version") return reply.ok(context.identity.version);
    if (op == "name") return reply.ok(context.identity.product_name);
    if (op == "identifier") return reply.ok(context.identity.identifier);
  }
  if (*manifest == "core:window") {
    // Asks about the window that sent the message; the arguments can't name a different one.
    auto value = window_query(window, op);
    value ? reply.ok(std::move(*value)) : reply.err(value.error());
    return;
  }
  // Reached by operations that are granted but have no branch above. The page thus gets a
  // different error from that of an unknown module or a missing grant.
  reply.err(fmt::format("{}.{} is not available", *manifest, op));
}

// Expects the hyphenated name and shapes the backend's answer for the page: a size becomes an
// object with width and height, a position one with x and y, and the rest plain values.
Result<Json> AppCore::window_query(WindowId window, std::string_view op) {
  auto size = [](Result<PhysicalSize> s) -> Result<Json> {
    if (!s) return fail(s.error());
    return Json{{"width", s->width}, {"height", s->height}};
  };
  auto position = [](Result<PhysicalPosition> p) -> Result<Json> {
    if (!p) return fail(p.error());
    return Json{{"x", p->x}, {"y", p->y}};
  };
  auto flag = [](Result<bool> b) -> Result<Json> {
    if (!b) return fail(b.error());
    return Json(*b);
  };
  if (op == "scale-factor") {
    auto s = backend->scale_factor(window);
    if (!s) return fail(s.error());
    return Json(*s);
  }
  if (op == "inner-size") return size(backend->inner_size(window));
  if (op == "outer-size") return size(backend->outer_size(window));
  if (op == "inner-position") return position(backend->inner_position(window));
  if (op == "outer-position") return position(backend->outer_position(window));
  if (op == "is-visible") return flag(backend->is_visible(window));
  if (op == "is-minimized") return flag(backend->is_minimized(window));
  if (op == "is-focused") return flag(backend->is_focused(window));
  return fail(fmt::format("core:window.{} is not available", op));
}

// Success means the event was queued, not that a page has handled it. It also succeeds when nobody
// listens, and then nothing is posted.
Status AppCore::emit(std::string_view event, const Json& payload) {
  if (!valid_event_name(event)) return fail(fmt::format("invalid event name: {}", event));
  std::vector<std::pair<WindowId, std::string>> scripts;
  {
    // Listeners are taken as they are now: one registered later never sees this event.
    std::lock_guard lock(listeners_mutex_);
    for (const auto& l : listeners_) {
      if (l.event != event) continue;
      Json record = Json::object();
      record["event"] = event;
      record["id"] = l.event_id;
      record["payload"] = payload;
      scripts.emplace_back(l.window, fmt::format("window.__TOVALO_INTERNALS__.deliver({},{})",
                                                 l.handler, compact(record)));
    }
  }
  if (scripts.empty()) return {};
  auto self = shared_from_this();
  // Posted after listeners_mutex_ is released, so no backend call is made under that lock.
  backend->post([self, scripts = std::move(scripts)] {
    // A window may have been destroyed between the post and this moment, so each one is looked up
    // again before its script runs.
    for (const auto& [window, script] : scripts)
      if (self->label_of(window)) (void)self->backend->eval(window, script);
  });
  return {};
}

std::optional<ServedAsset> AppCore::serve(std::string_view path) {
  auto served = serve_asset(context, path);
  // Only HTML pages get page data; other assets, and all of them when no provider is set, are
  // returned as serve_asset made them.
  if (!served || served->mime_type != "text/html" || !page_data) return served;
  App handle = app();
  if (auto data = page_data(handle, path)) served->body = with_page_data(served->body, *data);
  return served;
}

// ---- windows ----

std::optional<std::string> AppCore::label_of(WindowId id) const {
  std::lock_guard lock(windows_mutex_);
  auto it = windows_.find(id);
  if (it == windows_.end()) return std::nullopt;
  return it->second;
}

std::optional<WindowId> AppCore::id_of(std::string_view label) const {
  std::lock_guard lock(windows_mutex_);
  for (const auto& [id, l] : windows_)
    if (l == label) return id;
  return std::nullopt;
}

Result<Window> AppCore::create_window(WindowDefinition definition) {
  // A placeholder that the function below replaces whenever it runs.
  Result<WindowId> id = fail("not created");
  auto status = call_on_main([&] {
    // Check and registration happen in one main-thread call, so two threads asking for the same
    // label can't both pass.
    if (id_of(definition.label)) {
      id = fail(fmt::format("a window with the label \"{}\" already exists", definition.label));
      return;
    }
    id = backend->create_window(definition);
    if (id) {
      // Locked only now, because id_of above takes the same mutex, which isn't recursive and would
      // deadlock if it were already held.
      std::lock_guard lock(windows_mutex_);
      windows_[*id] = definition.label;
    }
  });
  if (!status) return fail(status.error());
  if (!id) return fail(id.error());
  return Window(shared_from_this(), *id, definition.label);
}

// Drops the label, which makes later operations on old handles fail, and then the window's
// listeners. The two locks are taken one after the other and never held together here.
void AppCore::window_destroyed(WindowId window) {
  {
    std::lock_guard lock(windows_mutex_);
    windows_.erase(window);
  }
  std::lock_guard lock(listeners_mutex_);
  std::erase_if(listeners_, [&](const Listener& l) { return l.window == window; });
}

// ---- main thread ----

Status AppCore::call_on_main(std::function<void()> fn) {
  // The main thread must run fn directly: if it posted and waited, it would block the very loop
  // that has to run the call.
  if (backend->on_main_thread()) {
    fn();
    return {};
  }
  auto call = std::make_shared<MainCall>();
  {
    // Checked under the lock that loop_ended takes, so no call slips in after the loop ended.
    std::lock_guard lock(calls_mutex_);
    if (ended_) return fail("the event loop has ended");
    calls_.insert(call);
  }
  // fn is captured by reference because the caller stays in this method until the call is done or
  // cancelled, and a cancelled call returns before touching fn. The call record is shared, since
  // this function may run after the caller has left.
  backend->post([call, &fn] {
    {
      std::lock_guard lock(call->mutex);
      if (call->phase != MainCall::Phase::queued) return;  // the caller gave up
      call->phase = MainCall::Phase::running;
    }
    // Runs without the call's lock, so loop_ended can examine the phase meanwhile without waiting
    // for fn.
    fn();
    std::lock_guard lock(call->mutex);
    call->phase = MainCall::Phase::done;
    call->changed.notify_all();
  });
  MainCall::Phase phase;
  {
    std::unique_lock lock(call->mutex);
    call->changed.wait(lock, [&] {
      return call->phase == MainCall::Phase::done || call->phase == MainCall::Phase::cancelled;
    });
    phase = call->phase;
  }
  // Taken only after the call's own lock is released. loop_ended locks calls_mutex_ first and each
  // call second, so nesting them the other way round here could deadlock.
  std::lock_guard lock(calls_mutex_);
  calls_.erase(call);
  if (phase == MainCall::Phase::cancelled) return fail("the event loop has ended");
  return {};
}

// Setting the flag under calls_mutex_ leaves a caller two outcomes: it registered earlier and is
// handled in this loop, or it sees the flag and fails at once.
void AppCore::loop_ended() {
  std::lock_guard lock(calls_mutex_);
  ended_ = true;
  for (const auto& call : calls_) {
    std::lock_guard call_lock(call->mutex);
    // A call already running finishes on its own; only queued ones are abandoned.
    if (call->phase == MainCall::Phase::queued) {
      // Also tells the posted function to do nothing, should it still run after the waiting caller
      // has gone.
      call->phase = MainCall::Phase::cancelled;
      call->changed.notify_all();
    }
  }
}

}  // namespace framework::detail
