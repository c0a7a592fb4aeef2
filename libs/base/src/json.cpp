/*
 * Reads JSON text into value trees and words the messages for what goes wrong. parse_provider_json
 * checks size and nesting first, then hands the text to read_json_linear, where the library's
 * parser sends events to LinearSax. That adapter passes them to JsonTreeBuilder, which keeps a
 * stack of the open containers and writes into the caller's root, while a syntax or range fault is
 * kept in the adapter until the parse returns. The remaining functions are stateless text helpers.
 */
#include "base/json.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/provider_json.hpp"

namespace tovalo::base {

tl::expected<void, std::string> refuse_byte_order_mark(std::string_view text) {
  if (text.starts_with(kByteOrderMark))
    return tl::unexpected(std::string("unexpected byte-order mark at line 1 column 1"));
  return {};
}

std::string json_position(std::string_view text, size_t offset, ColumnRule rule) {
  // An offset past the end is taken as the end of the text.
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

// Bracket kinds are not matched up, as the parser judges validity. With max_open 2, "[[[" gives 3;
// since the result is i + 1, a hit is never mistaken for the 0 of a shallow text.
size_t json_too_deep_at(std::string_view text, size_t max_open) {
  size_t depth = 0;
  bool in_string = false, escaped = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (escaped) {
        // Only the one character after a backslash is skipped, so an escaped quote doesn't end the
        // string and an escaped backslash doesn't escape the quote after it.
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
      // The depth test above keeps a stray closing bracket from wrapping the unsigned count.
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
      // dump adds the quotes and escapes; the replace handler keeps it from throwing on ill-formed
      // UTF-8.
      if (how.echo_strings)
        return "string " + value.dump(-1, ' ', false, Json::error_handler_t::replace);
      return "string";
    case Json::value_t::object:
      return "map";
    case Json::value_t::array:
      return "sequence";
    default:
      // Binary and discarded values end up here.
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

// Finds where the next value goes: the root, a new element of the open array, or the member that
// key() chose. In an array each call appends, so it must run once per value; in an object key()
// must have run first.
Json& JsonTreeBuilder::slot() {
  if (open_.empty()) return root_;
  Open& top = open_.back();
  if (top.container->is_array()) return top.container->emplace_back();
  return *top.member;
}

bool JsonTreeBuilder::value(Json v) {
  slot() = std::move(v);
  return open_.empty();
}

void JsonTreeBuilder::open(bool array) {
  Json& s = slot();
  s = array ? Json::array() : Json::object();
  // The pointer stays good while the container is open: only the top of the stack is written to,
  // so the parent's storage can't grow until this one is closed.
  open_.push_back({&s, {}, nullptr});
}

// Needs an open object on top of the stack.
void JsonTreeBuilder::key(std::string k) {
  Open& top = open_.back();
  // Members are appended to the object's own list, past the library's search.
  auto& members =
      static_cast<Json::object_t::Container&>(top.container->get_ref<Json::object_t&>());
  // members.size() is the position a new name is about to get. In {"a":1,"b":2,"a":3} the names
  // get 0 and 1, and the second "a" finds 0 again, giving a = 3 before b = 2.
  auto [at, fresh] = top.index.try_emplace(k, members.size());
  if (fresh) members.emplace_back(std::move(k), nullptr);
  // Taken after the append, which may move the members; the index holds positions rather than
  // pointers for the same reason.
  top.member = &members[at->second].second;
}

bool JsonTreeBuilder::close() {
  // Needs an open container; popping drops its name index too.
  open_.pop_back();
  return open_.empty();
}

namespace {

// Its handlers return true to let the parser go on. What the builder says about completeness is
// ignored, as the parser itself finds the end of the text.
class LinearSax {
 public:
  explicit LinearSax(Json& root) : builder_(root) {}

  bool null() { return put(nullptr); }
  bool boolean(bool v) { return put(v); }
  bool number_integer(Json::number_integer_t v) { return put(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return put(v); }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return put(v); }
  bool string(Json::string_t& v) { return put(std::move(v)); }
  bool binary(Json::binary_t& v) { return put(Json::binary(std::move(v))); }
  bool start_object(size_t) {
    builder_.open(false);
    return true;
  }
  bool start_array(size_t) {
    builder_.open(true);
    return true;
  }
  bool key(Json::string_t& k) {
    builder_.key(std::move(k));
    return true;
  }
  bool end_object() {
    builder_.close();
    return true;
  }
  bool end_array() { return end_object(); }
  bool parse_error(size_t position, const std::string&, const nlohmann::detail::exception& e) {
    fault_.description = json_reader_description(e.what());
    // Syntax faults carry the offset; the others (a number out of range) do not.
    if (e.id >= 100 && e.id < 200) fault_.offset = position;
    // False stops the parse, which makes sax_parse return false.
    return false;
  }

  JsonReadFault& fault() { return fault_; }

 private:
  bool put(Json v) {
    builder_.value(std::move(v));
    return true;
  }

  JsonTreeBuilder builder_;
  JsonReadFault fault_;
};

}  // namespace

tl::expected<Json, JsonReadFault> read_json_linear(std::string_view text) {
  Json root;
  LinearSax sax(root);
  // The last two arguments demand that the text ends after the value and refuse comments. On
  // failure the partly built root is dropped.
  if (!Json::sax_parse(text, &sax, nlohmann::json::input_format_t::json, true, false))
    return tl::unexpected(std::move(sax.fault()));
  return root;
}

Json parse_provider_json(std::string_view text) {
  // The size test comes first, so the depth scan never runs over more than 16 MiB. Exactly 16 MiB
  // and 64 open brackets still pass; the 65th is refused before the parser builds anything.
  if (text.size() > kProviderJsonBytes || json_too_deep_at(text, kProviderJsonDepth))
    return Json(Json::value_t::discarded);
  auto read = read_json_linear(text);
  return read ? std::move(*read) : Json(Json::value_t::discarded);
}

}  // namespace tovalo::base
