#include "media/media_action.hpp"

#include <fmt/format.h>

namespace tovalo::media {

namespace {

constexpr std::string_view kExpected = "expected one of `play_pause`, `next`, `previous`";

std::optional<MediaAction> from_wire(std::string_view name) {
  for (auto action : kMediaActions)
    if (wire_name(action) == name) return action;
  return std::nullopt;
}

// How the reader names a value of the wrong kind.
std::string describe(const nlohmann::ordered_json& value) {
  using Type = nlohmann::ordered_json::value_t;
  switch (value.type()) {
    case Type::null:
      return "null";
    case Type::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case Type::number_integer:
    case Type::number_unsigned:
      return fmt::format("integer `{}`", value.dump());
    case Type::number_float:
      return fmt::format("floating point `{}`", value.dump());
    case Type::string:
      return fmt::format("string {}", value.dump());
    case Type::array:
      return "sequence";
    case Type::object:
      return "map";
    default:
      return "value";
  }
}

}  // namespace

std::string_view wire_name(MediaAction action) {
  switch (action) {
    case MediaAction::PlayPause:
      return "play_pause";
    case MediaAction::Next:
      return "next";
    case MediaAction::Previous:
      return "previous";
  }
  return {};
}

std::string_view printed_name(MediaAction action) {
  switch (action) {
    case MediaAction::PlayPause:
      return "PlayPause";
    case MediaAction::Next:
      return "Next";
    case MediaAction::Previous:
      return "Previous";
  }
  return {};
}

tl::expected<MediaAction, std::string> parse_media_action(const nlohmann::ordered_json& value) {
  auto unknown = [](std::string_view name) {
    return tl::unexpected(fmt::format("unknown variant `{}`, {}", name, kExpected));
  };
  if (value.is_string()) {
    const auto& name = value.get_ref<const std::string&>();
    if (auto action = from_wire(name)) return *action;
    return unknown(name);
  }
  if (value.is_object()) {
    if (value.size() != 1)
      return tl::unexpected(
          fmt::format("invalid length {}, expected map with a single key", value.size()));
    auto member = value.begin();
    const std::string& name = member.key();
    const auto& inner = member.value();
    auto action = from_wire(name);
    if (!action) return unknown(name);
    if (!inner.is_null())
      return tl::unexpected(
          fmt::format("invalid type: {}, expected unit variant `{}`", describe(inner), name));
    return *action;
  }
  return tl::unexpected(fmt::format("invalid type: {}, {}", describe(value), kExpected));
}

}  // namespace tovalo::media
