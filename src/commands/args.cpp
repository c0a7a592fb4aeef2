/*
 * Decodes the JSON arguments of a command into typed values and gives them out to its body.
 * decode_args walks the specs in order, looks up each member and passes it to read_arg, which
 * chooses a reader by kind; the first failure ends the decoding. The values land in the variant
 * map of CommandArgs, where the typed getters find them again. A getter throws on a wrong key or
 * kind, so the specs of a command and the calls in its body must agree.
 */
#include "commands/args.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <stdexcept>

#include "base/json.hpp"
#include "framework/command.hpp"
#include "settings/json.hpp"

namespace tovalo {

namespace {

using framework::fail;

// At namespace scope because accepted_words() hands out spans over them.
constexpr auto kDecisions = broker::kPermissionDecisionWords.words();
constexpr auto kMediaActions = media::kMediaActionWords.words();

std::string invalid_type(const Json& found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", base::describe_json_value(found), expected);
}

framework::Result<double> read_number(const Json& value) {
  // Integers pass as well as floats: 3 is read as 3.0.
  if (!value.is_number()) return fail(invalid_type(value, "f64"));
  return value.get<double>();
}

framework::Result<Rect> read_rect(const Json& value, bool repeated) {
  std::array<double, 4> parts{};
  if (value.is_object()) {
    if (repeated) return fail("repeated member in struct Rect");
    // The same order as the array form and as the Rect built at the end, so parts[i] means the
    // same in both forms.
    constexpr std::array<std::string_view, 4> kKeys = {"x", "y", "width", "height"};
    for (size_t i = 0; i < kKeys.size(); ++i) {
      auto member = value.find(std::string(kKeys[i]));
      if (member == value.end()) return fail(fmt::format("missing field `{}`", kKeys[i]));
      auto number = read_number(*member);
      if (!number) return fail(number.error());
      parts[i] = *number;
    }
  } else if (value.is_array()) {
    if (value.size() != 4)
      return fail(
          fmt::format("invalid length {}, expected struct Rect with 4 elements", value.size()));
    for (size_t i = 0; i < 4; ++i) {
      auto number = read_number(value[i]);
      if (!number) return fail(number.error());
      parts[i] = *number;
    }
  } else {
    return fail(invalid_type(value, "struct Rect"));
  }
  return Rect{parts[0], parts[1], parts[2], parts[3]};
}

// Takes "deny" or {"deny": null} and returns the bare word. A success is always one of
// accepted_words(kind), which the callers rely on when they parse it. Only the two word kinds are
// passed in, so the type name needs just two cases.
framework::Result<std::string> read_word(const Json& value, ArgKind kind, bool repeated) {
  auto accepted = accepted_words(kind);
  std::string_view type =
      kind == ArgKind::permission_decision ? "enum PermissionDecision" : "enum MediaAction";
  auto known = [&](const std::string& word) {
    return std::find(accepted.begin(), accepted.end(), word) != accepted.end();
  };
  if (value.is_string()) {
    auto word = value.get<std::string>();
    if (!known(word)) return fail(base::unknown_variant(word, accepted));
    return word;
  }
  if (value.is_object()) {
    // Tested before the size: {"deny": null, "deny": null} arrives with one member left and would
    // otherwise pass.
    if (repeated)
      return fail(fmt::format("invalid type: map with a repeated member, expected {}", type));
    if (value.size() != 1)
      return fail(
          fmt::format("invalid type: map with {} members, expected {}", value.size(), type));
    auto member = value.begin();
    if (!known(member.key())) return fail(base::unknown_variant(member.key(), accepted));
    if (!member.value().is_null()) return fail(invalid_type(member.value(), "unit variant"));
    return member.key();
  }
  return fail(invalid_type(value, type));
}

// `object` must be a JSON object; read_turns checks that before calling.
framework::Result<std::string> read_string_field(const Json& object, std::string_view key) {
  auto member = object.find(std::string(key));
  if (member == object.end()) return fail(fmt::format("missing field `{}`", key));
  if (!member->is_string()) return fail(invalid_type(*member, "a string"));
  return member->get<std::string>();
}

// One bad item fails the whole list, and an empty array gives no turns. The role may be any
// string, as no list of roles is checked here.
framework::Result<std::vector<Turn>> read_turns(const Json& value) {
  if (!value.is_array()) return fail(invalid_type(value, "a sequence"));
  std::vector<Turn> turns;
  for (const auto& item : value) {
    if (!item.is_object()) return fail(invalid_type(item, "struct Turn"));
    Turn turn;
    auto role = read_string_field(item, "role");
    if (!role) return fail(role.error());
    auto text = read_string_field(item, "text");
    if (!text) return fail(text.error());
    turn.role = std::move(*role);
    turn.text = std::move(*text);
    // An absent screen and a null one both leave turn.screen empty.
    if (auto screen = item.find("screen"); screen != item.end() && !screen->is_null()) {
      if (!screen->is_string()) return fail(invalid_type(*screen, "a string or null"));
      turn.screen = screen->get<std::string>();
    }
    turns.push_back(std::move(turn));
  }
  return turns;
}

// repeated: the value is an object that held a repeated member.
framework::Result<CommandArgs::Value> read_arg(const Json& value, ArgKind kind, bool repeated) {
  switch (kind) {
    case ArgKind::text:
      if (!value.is_string()) return fail(invalid_type(value, "a string"));
      return CommandArgs::Value(value.get<std::string>());
    case ArgKind::boolean:
      if (!value.is_boolean()) return fail(invalid_type(value, "a boolean"));
      return CommandArgs::Value(value.get<bool>());
    case ArgKind::optional_boolean:
      if (value.is_null()) return CommandArgs::Value(std::optional<bool>());
      if (!value.is_boolean()) return fail(invalid_type(value, "a boolean"));
      // Wrapped in the optional on purpose: a bare bool would select the variant's bool
      // alternative, and optional_boolean() would then throw.
      return CommandArgs::Value(std::optional<bool>(value.get<bool>()));
    case ArgKind::rect: {
      auto rect = read_rect(value, repeated);
      if (!rect) return fail(rect.error());
      return CommandArgs::Value(*rect);
    }
    case ArgKind::permission_decision: {
      auto word = read_word(value, kind, repeated);
      if (!word) return fail(word.error());
      // The parse is dereferenced unchecked because read_word lets through only words from this
      // same table.
      return CommandArgs::Value(*broker::kPermissionDecisionWords.parse(*word));
    }
    case ArgKind::media_action: {
      auto word = read_word(value, kind, repeated);
      if (!word) return fail(word.error());
      return CommandArgs::Value(*media::kMediaActionWords.parse(*word));
    }
    case ArgKind::settings: {
      auto settings = settings_from_value(value);
      if (!settings) return fail(settings.error());
      return CommandArgs::Value(std::move(*settings));
    }
    case ArgKind::turns: {
      auto turns = read_turns(value);
      if (!turns) return fail(turns.error());
      return CommandArgs::Value(std::move(*turns));
    }
  }
  // Each ArgKind returns inside the switch, so this is reached only by a value outside the enum.
  return fail("unknown argument kind");
}

}  // namespace

std::span<const std::string_view> accepted_words(ArgKind kind) {
  if (kind == ArgKind::permission_decision) return kDecisions;
  if (kind == ArgKind::media_action) return kMediaActions;
  // Kinds that are not words have an empty list.
  return {};
}

// get_if matches the held type exactly and converts nothing, so boolean() on an optional_boolean
// argument throws. The reference points into the map: it ends with this object or when the key is
// set again.
template <class T>
const T& CommandArgs::get(std::string_view key) const {
  auto it = values_.find(key);
  if (it == values_.end()) throw std::logic_error(fmt::format("no argument `{}`", key));
  const T* value = std::get_if<T>(&it->second);
  if (!value) throw std::logic_error(fmt::format("argument `{}` read as another kind", key));
  return *value;
}

const std::string& CommandArgs::text(std::string_view key) const { return get<std::string>(key); }
bool CommandArgs::boolean(std::string_view key) const { return get<bool>(key); }
std::optional<bool> CommandArgs::optional_boolean(std::string_view key) const {
  return get<std::optional<bool>>(key);
}
const Rect& CommandArgs::rect(std::string_view key) const { return get<Rect>(key); }
broker::PermissionDecision CommandArgs::decision(std::string_view key) const {
  return get<broker::PermissionDecision>(key);
}
media::MediaAction CommandArgs::media_action(std::string_view key) const {
  return get<media::MediaAction>(key);
}
// Turns the stored enum value back into its word, so one getter serves both word kinds. A missing
// key and an argument of another kind end in the same throw.
std::string CommandArgs::word(std::string_view key) const {
  auto it = values_.find(key);
  if (it != values_.end()) {
    if (auto* d = std::get_if<broker::PermissionDecision>(&it->second))
      return std::string(broker::kPermissionDecisionWords.name_of(*d));
    if (auto* a = std::get_if<media::MediaAction>(&it->second))
      return std::string(media::kMediaActionWords.name_of(*a));
  }
  throw std::logic_error(fmt::format("argument `{}` is no word", key));
}
const Settings& CommandArgs::settings(std::string_view key) const { return get<Settings>(key); }
const std::vector<Turn>& CommandArgs::turns(std::string_view key) const {
  return get<std::vector<Turn>>(key);
}

void CommandArgs::set(std::string_view key, Value value) {
  values_.insert_or_assign(std::string(key), std::move(value));
}

framework::Result<CommandArgs> decode_args(std::string_view command, std::span<const ArgSpec> specs,
                                           const Json& args,
                                           std::span<const std::string> repeated) {
  CommandArgs out;
  for (const auto& spec : specs) {
    const Json* member = nullptr;
    // Arguments that are not an object count as having no members: a command without specs accepts
    // them, and one with a required argument reports it missing.
    if (args.is_object()) {
      auto it = args.find(std::string(spec.key));
      if (it != args.end()) member = &*it;
    }
    if (!member) {
      // Absence is allowed for this kind alone. A null that is present goes through read_arg and
      // gives the same empty optional.
      if (spec.kind == ArgKind::optional_boolean) {
        out.set(spec.key, std::optional<bool>());
        continue;
      }
      return fail(framework::missing_argument_error(command, spec.key));
    }
    // Built in the form of the `repeated` entries: key "rect" gives "/rect". The whole string must
    // match, so a repeat deeper inside the argument, listed under a longer path, does not count.
    std::string pointer = "/" + std::string(spec.key);
    bool had_repeat = std::find(repeated.begin(), repeated.end(), pointer) != repeated.end();
    auto value = read_arg(*member, spec.kind, had_repeat);
    // The reader's text says only what was wrong with the value; the command and key are added
    // here.
    if (!value) return fail(framework::invalid_argument_error(command, spec.key, value.error()));
    out.set(spec.key, std::move(*value));
  }
  return out;
}

}  // namespace tovalo
