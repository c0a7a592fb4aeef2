/*
 * Reads a media action from JSON, written either as a plain string or as an object with a single
 * key whose value is null. Anything else comes back as an error text.
 */
#include "media/media_action.hpp"

#include <fmt/format.h>

#include "base/json.hpp"

namespace tovalo::media {

namespace {

// How the reader names a value of the wrong kind: the hook reader's form, strings echoed.
std::string describe(const nlohmann::ordered_json& value) {
  return base::describe_json_value(value, {.echo_strings = true, .floats_as_written = true});
}

}  // namespace

tl::expected<MediaAction, std::string> parse_media_action(const nlohmann::ordered_json& value) {
  auto unknown = [](std::string_view name) {
    return tl::unexpected(kMediaActionWords.unknown(name));
  };
  if (value.is_string()) {
    const auto& name = value.get_ref<const std::string&>();
    if (auto action = kMediaActionWords.parse(name)) return *action;
    return unknown(name);
  }
  if (value.is_object()) {
    // Two keys give "invalid length 2, expected map with a single key", and an empty object
    // reports length 0. Past this check begin() points at a real member.
    if (value.size() != 1)
      return tl::unexpected(
          fmt::format("invalid length {}, expected map with a single key", value.size()));
    auto member = value.begin();
    const std::string& name = member.key();
    const auto& inner = member.value();
    // The name is checked before the value, so an unknown name is reported as such even when its
    // value is wrong too.
    auto action = kMediaActionWords.parse(name);
    if (!action) return unknown(name);
    if (!inner.is_null())
      return tl::unexpected(
          fmt::format("invalid type: {}, expected unit variant `{}`", describe(inner), name));
    return *action;
  }
  return tl::unexpected(
      fmt::format("invalid type: {}, {}", describe(value), kMediaActionWords.expected()));
}

}  // namespace tovalo::media
