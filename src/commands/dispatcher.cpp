/*
 * Joins the protocol table to the bodies that modules register, and runs the right one for each
 * page call. Registration funnels through insert, which stops the program on a mismatch, so
 * invoke_handler can trust an entry's spec and kind. A call is looked up, its arguments are
 * decoded and its states checked in prepare, and then the body runs here or inside run_task on the
 * worker pool. The map is guarded by a shared mutex, because bodies may be added while calls
 * arrive.
 */
#include "commands/dispatcher.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "base/report.hpp"

namespace tovalo {

namespace {

constexpr std::array<std::string_view, 10> kParameters = {"store",   "settings", "state", "recent",
                                                          "outbox",  "broker",   "media", "google",
                                                          "pending", "chatgpt"};

[[noreturn]] void bad_registration(std::string_view name, std::string_view why) {
  base::report(fmt::format("can't register the body of {}", name), why);
  std::abort();
}

// Logs the exception and builds the page's text from the same message, so both show the same
// cause.
std::string failure_text(std::string_view command, std::exception_ptr error) {
  std::string what = base::exception_text(error);
  base::report(fmt::format("command {}", command), what);
  return fmt::format("{} failed: {}", command, what);
}

// Decodes the page arguments in table order, then checks the injected states.
framework::Result<CommandArgs> prepare(const framework::App& app, const CommandBodies::Entry& entry,
                                       const framework::CommandRequest& request) {
  auto decoded =
      decode_args(entry.spec->name, entry.spec->args, request.args, request.repeated_keys);
  if (!decoded) return decoded;
  for (const auto& injected : entry.injected) {
    if (!injected.registered(app))
      return framework::fail(framework::registry_error(entry.spec->name, injected.parameter));
  }
  return decoded;
}

// The parameters are taken by value because a coroutine outlives its caller's frame: the app
// handle, request and entry must live in the coroutine itself until the reply is sent.
net::awaitable<void> run_task(framework::App app, framework::CommandRequest request,
                              std::shared_ptr<const CommandBodies::Entry> entry) {
  framework::Result<Json> result = framework::fail("no reply");
  try {
    auto args = prepare(app, *entry, request);
    if (args) {
      result = co_await entry->task(app, std::move(*args));
    } else {
      result = framework::fail(args.error());
    }
  } catch (...) {
    result = framework::fail(failure_text(entry->spec->name, std::current_exception()));
  }
  request.reply.send(std::move(result));
}

}  // namespace

void CommandBodies::insert(std::string_view name, Run run, std::vector<Injected> injected,
                           Entry entry) {
  const CommandSpec* spec = find_command(name);
  if (!spec) bad_registration(name, "not a command of the protocol");
  // The text names how the table says the command runs: add("capture_screen", ...) stops with "it
  // runs as a task". This check also ensures that the callable invoke_handler picks by spec->run
  // is the one that was filled in.
  if (spec->run != run)
    bad_registration(name, run == Run::task ? "it runs inline" : "it runs as a task");
  for (const auto& i : injected) {
    if (std::find(kParameters.begin(), kParameters.end(), i.parameter) == kParameters.end())
      bad_registration(name, fmt::format("unknown parameter `{}`", i.parameter));
  }
  entry.spec = spec;
  entry.injected = std::move(injected);
  // The duplicate test and the insertion share one exclusive lock, so two threads can't both
  // register a name.
  std::unique_lock lock(mutex_);
  if (entries_.count(name)) bad_registration(name, "registered twice");
  entries_.emplace(std::string(name), std::make_shared<const Entry>(std::move(entry)));
}

void CommandBodies::add(std::string_view name, std::vector<Injected> injected, Body body) {
  Entry entry;
  // If the body throws, send is never reached, and the catch in invoke_handler sends the one
  // reply.
  entry.run = [body = std::move(body)](framework::App& app, const CommandArgs& args,
                                       framework::Reply& reply) { reply.send(body(app, args)); };
  insert(name, Run::inline_call, std::move(injected), std::move(entry));
}

void CommandBodies::add_replying(std::string_view name, std::vector<Injected> injected,
                                 ReplyingBody body) {
  Entry entry;
  entry.run = std::move(body);
  insert(name, Run::inline_call, std::move(injected), std::move(entry));
}

void CommandBodies::add_task(std::string_view name, std::vector<Injected> injected, TaskBody body) {
  Entry entry;
  entry.task = std::move(body);
  insert(name, Run::task, std::move(injected), std::move(entry));
}

// The returned shared_ptr keeps the entry alive after the lock is released, so a body runs without
// holding the mutex.
std::shared_ptr<const CommandBodies::Entry> CommandBodies::find(std::string_view name) const {
  std::shared_lock lock(mutex_);
  auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : it->second;
}

bool invoke_handler(framework::App& app, framework::CommandRequest& request) {
  auto* bodies = app.try_state<CommandBodies>();
  if (!bodies) return false;
  auto entry = bodies->find(request.name);
  if (!entry) return false;

  if (entry->spec->run == Run::task) {
    // The task owns the request from here on; nothing keeps or cancels it.
    std::string what = fmt::format("command {}", request.name);
    // The label is built beforehand because request is moved from in this call.
    Runtime::get().spawn(run_task(app, std::move(request), std::move(entry)), std::move(what));
    return true;
  }

  try {
    auto args = prepare(app, *entry, request);
    if (!args) {
      request.reply.err(args.error());
    } else {
      entry->run(app, *args, request.reply);
    }
  } catch (...) {
    request.reply.err(failure_text(entry->spec->name, std::current_exception()));
  }
  // True means the call was handled, even when the reply was an error.
  return true;
}

}  // namespace tovalo
