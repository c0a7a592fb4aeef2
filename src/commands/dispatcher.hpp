#pragma once
// The commands of the host-page protocol: the one table of their names, page arguments and how
// they run, the bodies that the modules owning their state register, and the dispatcher the
// framework calls for every page call.
//
// A command whose module hasn't registered its body is unknown: the page gets the framework's
// not-found error, as for a name outside the protocol.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/runtime.hpp"
#include "commands/args.hpp"
#include "framework/app.hpp"
#include "framework/command.hpp"

namespace tovalo {

enum class Run {
  inline_call,  // on the thread that delivers the request; replies before the dispatcher returns
  task,         // a detached task on the runtime's worker pool; replies when it ends
};

struct CommandSpec {
  std::string_view name;
  Run run;
  std::vector<ArgSpec> args;  // in decoding order: the first failure is the reply
};

// The 37 commands of the protocol.
std::span<const CommandSpec> command_table();
// Exact, whole-name, byte-for-byte lookup.
const CommandSpec* find_command(std::string_view name);

// A managed state a body uses, under its parameter name: "store" or "settings"
// (SettingsStore), "state" (HitState or DragState), "recent" (RecentApps), "outbox", "broker",
// "media", "google", "pending" (Pending) or "chatgpt". A call while it isn't registered gets the
// framework's registry error.
struct Injected {
  std::string_view parameter;
  bool (*registered)(const framework::App&);
};

template <class T>
Injected inject(std::string_view parameter) {
  return {parameter, [](const framework::App& app) { return app.try_state<T>() != nullptr; }};
}

// The registered bodies, a managed state: app_main registers it with the bodies it knows, and
// a module started later may add its own from the setup step.
class CommandBodies {
 public:
  // Returns the reply: a value (JSON null for none) or the error text the page shows.
  using Body = std::function<framework::Result<Json>(framework::App&, const CommandArgs&)>;
  // Sends the reply itself (or abandons it, for a command that restarts the program).
  using ReplyingBody = std::function<void(framework::App&, const CommandArgs&, framework::Reply&)>;
  // With GCC 12, never pass a capturing lambda as a temporary inside a co_await expression
  // (it is destroyed twice): name it first. A plain lambda that calls a free coroutine function
  // taking its inputs by value is the simplest body.
  using TaskBody =
      std::function<net::awaitable<framework::Result<Json>>(framework::App, CommandArgs)>;

  // A name outside the table, a body of the wrong run kind, an unknown parameter name or a
  // second body for one name is a programming error and stops the program.
  void add(std::string_view name, std::vector<Injected> injected, Body body);
  void add_replying(std::string_view name, std::vector<Injected> injected, ReplyingBody body);
  void add_task(std::string_view name, std::vector<Injected> injected, TaskBody body);

  struct Entry {
    const CommandSpec* spec = nullptr;
    std::vector<Injected> injected;
    ReplyingBody run;  // inline commands
    TaskBody task;     // task commands
  };
  std::shared_ptr<const Entry> find(std::string_view name) const;
  bool has(std::string_view name) const { return find(name) != nullptr; }

 private:
  void insert(std::string_view name, Run run, std::vector<Injected> injected, Entry entry);

  mutable std::shared_mutex mutex_;
  std::map<std::string, std::shared_ptr<const Entry>, std::less<>> entries_;
};

// The framework's invoke handler. Returns false, without replying, for a name that isn't a
// registered command; otherwise the request is answered exactly once, here or by its task.
bool invoke_handler(framework::App& app, framework::CommandRequest& request);

}  // namespace tovalo
