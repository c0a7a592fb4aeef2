#pragma once
// The page arguments of a command: what each one may hold, and their decoding from the JSON
// object the page sent, with the framework's missing- and invalid-argument texts.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bar/hit_state.hpp"  // Rect
#include "broker/permission_decision.hpp"
#include "framework/result.hpp"
#include "media/media_action.hpp"
#include "settings/record.hpp"

namespace tovalo {

using Json = framework::Json;

// One message of a ChatGPT question, as the page sends it.
struct Turn {
  std::string role;
  std::string text;
  std::optional<std::string> screen;  // id of an earlier screen capture
  bool operator==(const Turn&) const = default;
};

enum class ArgKind {
  text,                 // a JSON string
  boolean,              // true or false
  optional_boolean,     // true, false, null or absent
  rect,                 // {x, y, width, height} or [x, y, width, height]
  permission_decision,  // "allow" | "deny" | "ask" | "always_allow", or {"deny": null}
  media_action,         // "play_pause" | "next" | "previous", or {"next": null}
  settings,             // the Settings record, by the settings readers
  turns,                // [{role, text, screen?}]
};

struct ArgSpec {
  std::string_view key;
  ArgKind kind;
};

// The accepted words of a word argument, in the order error messages list them.
std::span<const std::string_view> accepted_words(ArgKind kind);

// The decoded arguments of one call, by key. Asking for a key the command doesn't have, or
// as another kind, is a programming error (std::logic_error).
class CommandArgs {
 public:
  const std::string& text(std::string_view key) const;
  bool boolean(std::string_view key) const;
  std::optional<bool> optional_boolean(std::string_view key) const;
  const Rect& rect(std::string_view key) const;
  // A permission decision or media action, decoded once by the dispatcher.
  broker::PermissionDecision decision(std::string_view key) const;
  media::MediaAction media_action(std::string_view key) const;
  // The word of either, one of accepted_words().
  std::string word(std::string_view key) const;
  const Settings& settings(std::string_view key) const;
  const std::vector<Turn>& turns(std::string_view key) const;

  using Value = std::variant<std::string, bool, std::optional<bool>, Rect, Settings,
                             std::vector<Turn>, broker::PermissionDecision, media::MediaAction>;
  void set(std::string_view key, Value value);

 private:
  template <class T>
  const T& get(std::string_view key) const;
  std::map<std::string, Value, std::less<>> values_;
};

// Decodes the arguments in the order given; the first failure is the reply. Members that no
// argument names are ignored. `repeated` lists the objects that held a repeated member, as the
// bridge reports them ("/rect"): the JSON reader kept only the last value, so a rect or a word
// object among them is refused.
framework::Result<CommandArgs> decode_args(std::string_view command, std::span<const ArgSpec> specs,
                                           const Json& args,
                                           std::span<const std::string> repeated = {});

}  // namespace tovalo
