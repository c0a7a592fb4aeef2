#pragma once
// One page call as the bridge delivers it, and the framework's own error texts for it.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/result.hpp"

namespace framework {

class App;

// The answer to one page call. It can be sent once; a reply dropped unanswered rejects the
// page's call, so no promise in a page waits forever.
class Reply {
 public:
  using Sender = std::function<void(Result<Json>)>;

  Reply() = default;
  explicit Reply(Sender send) : send_(std::move(send)) {}
  Reply(Reply&& other) noexcept : send_(std::exchange(other.send_, nullptr)) {}
  Reply& operator=(Reply&& other) noexcept;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply();

  void ok(Json value);
  void err(std::string text);
  void send(Result<Json> result);
  // Drops the reply without answering: only for a call that ends the process (restart).
  void abandon() { send_ = nullptr; }
  bool pending() const { return static_cast<bool>(send_); }

 private:
  Sender send_;
};

struct CommandRequest {
  std::string name;
  Json args;                 // the page always passes an object
  std::string window_label;  // label of the calling window
  Reply reply;
  // The JSON reader keeps only the last of a repeated member; these are the objects in args
  // that held one, as pointers relative to args ("" for args itself, "/rect", "/a/*/b" with
  // "*" for any array element), so that arguments that must refuse repeats can.
  std::vector<std::string> repeated_keys;

  bool has_repeated_keys(std::string_view pointer) const;
};

// Returns whether the request was handled (answered, or moved into a task that answers it).
// When it returns false the framework answers with not_found_error.
using InvokeHandler = std::function<bool(App&, CommandRequest&)>;

std::string not_found_error(std::string_view command);
std::string missing_argument_error(std::string_view command, std::string_view key);
std::string invalid_argument_error(std::string_view command, std::string_view key,
                                   std::string_view reader_message);
std::string registry_error(std::string_view command, std::string_view parameter);

}  // namespace framework
