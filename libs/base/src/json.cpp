#include "base/json.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace tovalo::base {

tl::expected<void, std::string> refuse_byte_order_mark(std::string_view text) {
  if (text.starts_with(kByteOrderMark))
    return tl::unexpected(std::string("unexpected byte-order mark at line 1 column 1"));
  return {};
}

std::string json_position(std::string_view text, size_t offset, ColumnRule rule) {
  offset = std::min(offset, text.size());
  size_t line = 1, line_start = 0;
  for (size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  size_t column = offset - line_start;
  if (rule == ColumnRule::bytes_before_at_least_1) column = std::max<size_t>(column, 1);
  return fmt::format(" at line {} column {}", line, column);
}

std::string without_exception_tag(std::string what) {
  // "[json.exception.parse_error.101] parse error at line 1, …": the tag means nothing here.
  if (what.starts_with("[json.exception.")) {
    if (auto close = what.find("] "); close != std::string::npos) what.erase(0, close + 2);
  }
  return what;
}

std::string json_reader_description(const std::string& what) {
  size_t column = what.find("column ");
  if (column != std::string::npos) {
    size_t colon = what.find(": ", column);
    if (colon != std::string::npos) return what.substr(colon + 2);
  }
  size_t bracket = what.find("] ");
  return bracket == std::string::npos ? what : what.substr(bracket + 2);
}

size_t json_too_deep_at(std::string_view text, size_t max_open) {
  size_t depth = 0;
  bool in_string = false, escaped = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_open) return i + 1;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return 0;
}

std::string describe_json_value(const Json& value, ValueDescription how) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<int64_t>());
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<uint64_t>());
    case Json::value_t::number_float:
      if (how.floats_as_written) return fmt::format("floating point `{}`", value.dump());
      return fmt::format("floating point `{}`", value.get<double>());
    case Json::value_t::string:
      if (how.echo_strings)
        return "string " + value.dump(-1, ' ', false, Json::error_handler_t::replace);
      return "string";
    case Json::value_t::object:
      return "map";
    case Json::value_t::array:
      return "sequence";
    default:
      return "value";
  }
}

std::string expected_one_of(std::span<const std::string_view> words) {
  std::string list = "expected one of ";
  for (size_t i = 0; i < words.size(); ++i) list += fmt::format("{}`{}`", i ? ", " : "", words[i]);
  return list;
}

std::string unknown_variant(std::string_view word, std::span<const std::string_view> words) {
  return fmt::format("unknown variant `{}`, {}", word, expected_one_of(words));
}

}  // namespace tovalo::base
