/*
 * Sees to it that a command gets one answer: Reply uses its send function at most once, and
 * reports an error if it is dropped with the function still unused. The other functions build the
 * error texts for failed commands.
 */
#include <fmt/format.h>

#include "framework/command.hpp"

namespace framework {

Reply& Reply::operator=(Reply&& other) noexcept {
  if (this != &other) {
    // The command this object stood for is answered before its send function is overwritten.
    if (send_) send_(fail("the command was dropped without a reply"));
    // exchange leaves the source empty, so its destructor sends nothing.
    send_ = std::exchange(other.send_, nullptr);
  }
  return *this;
}

Reply::~Reply() {
  // A page promise must never wait forever.
  if (send_) send_(fail("the command was dropped without a reply"));
}

void Reply::send(Result<Json> result) {
  // send_ is emptied before the call, so a second send does nothing and the destructor stays
  // quiet.
  if (auto send = std::exchange(send_, nullptr)) send(std::move(result));
}

void Reply::ok(Json value) { send(std::move(value)); }

void Reply::err(std::string text) { send(fail(std::move(text))); }

bool CommandRequest::has_repeated_keys(std::string_view pointer) const {
  for (const auto& p : repeated_keys)
    if (p == pointer) return true;
  return false;
}

std::string not_found_error(std::string_view command) {
  return fmt::format("command {} not found", command);
}

// For command "open" and key "path" the text is "invalid args `path` for command `open`: command
// open missing required key path".
std::string missing_argument_error(std::string_view command, std::string_view key) {
  return fmt::format("invalid args `{}` for command `{}`: command {} missing required key {}", key,
                     command, command, key);
}

std::string invalid_argument_error(std::string_view command, std::string_view key,
                                   std::string_view reader_message) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reader_message);
}

std::string registry_error(std::string_view command, std::string_view parameter) {
  return fmt::format("state not managed for field `{}` on command `{}`", parameter, command);
}

}  // namespace framework
