#pragma once
// The shared parts of the strict JSON readers: the byte-order mark the library would skip,
// an input iterator that tells how far the parser read, the " at line L column C" text,
// how an unexpected value is named, and the "unknown variant" texts.

#include <cstddef>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <unordered_map>
#include <vector>

namespace tovalo::base {

using Json = nlohmann::ordered_json;

inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Fails with "unexpected byte-order mark at line 1 column 1" when the text starts with one.
tl::expected<void, std::string> refuse_byte_order_mark(std::string_view text);

// Walks the bytes for the parser and keeps the furthest offset it reached, so faults found in
// SAX callbacks get a position.
class ByteCountingIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  ByteCountingIterator() = default;
  // `furthest` (may be null, as for the end iterator) gets the offset from `start`.
  ByteCountingIterator(const char* start, const char* at, size_t* furthest)
      : start_(start), at_(at), furthest_(furthest) {}
  reference operator*() const { return *at_; }
  ByteCountingIterator& operator++() {
    ++at_;
    if (furthest_ && static_cast<size_t>(at_ - start_) > *furthest_)
      *furthest_ = static_cast<size_t>(at_ - start_);
    return *this;
  }
  ByteCountingIterator operator++(int) {
    auto before = *this;
    ++*this;
    return before;
  }
  bool operator==(const ByteCountingIterator& other) const { return at_ == other.at_; }

 private:
  const char* start_ = nullptr;
  const char* at_ = nullptr;
  size_t* furthest_ = nullptr;
};

// The two ways the readers count a column: both count the bytes of the line before the
// offset; the settings reader never says column 0.
enum class ColumnRule {
  bytes_before,            // the hook reader and the settings file of Claude Code
  bytes_before_at_least_1  // settings.json
};

// " at line L column C" for the first `offset` bytes of the text.
std::string json_position(std::string_view text, size_t offset, ColumnRule rule);

// The JSON library's parse message without its "[json.exception.…] " tag.
std::string without_exception_tag(std::string what);

// The JSON library's parse message without its tag and its own position.
std::string json_reader_description(const std::string& what);

// The offset just past the bracket that opens more than `max_open` levels at once (outside
// strings), or 0 when the text never nests that deep; the JSON library has no depth limit.
size_t json_too_deep_at(std::string_view text, size_t max_open);

// How a reader names a value it did not expect: "null", "boolean `true`", "integer `3`",
// "floating point `1.5`", "map", "sequence", and "string" (or `string "text"` where the
// reader echoes strings). Strings are not echoed by default: a misplaced secret must not end
// up in a message.
struct ValueDescription {
  bool echo_strings = false;
  // Floats as the JSON writer spells them ("1.0") rather than as the shortest number ("1").
  bool floats_as_written = false;
};
std::string describe_json_value(const Json& value, ValueDescription how = {});

// "expected one of `a`, `b`, `c`".
std::string expected_one_of(std::span<const std::string_view> words);

// "unknown variant `w`, expected one of `a`, `b`, `c`".
std::string unknown_variant(std::string_view word, std::span<const std::string_view> words);

// Builds a value from parser events in linear time. The library's ordered objects search all
// their members on every insert, so a large object from a peer would take quadratic time; here
// each open object keeps a hash index of its names. A repeated name keeps its first place and
// takes the last value, as the library's own reader does.
class JsonTreeBuilder {
 public:
  // The value is built into `root`.
  explicit JsonTreeBuilder(Json& root) : root_(root) {}

  // Each returns true once the root value is complete.
  bool value(Json v);
  void open(bool array);
  void key(std::string k);
  bool close();

 private:
  struct Open {
    Json* container;
    std::unordered_map<std::string, size_t> index;  // objects: name -> member position
    Json* member = nullptr;                         // objects: where the next value goes
  };
  Json& slot();

  Json& root_;
  std::vector<Open> open_;
};

struct JsonReadFault {
  std::string description;       // the library's text without its tag and position
  std::optional<size_t> offset;  // the byte it stopped at, for syntax faults
};

// Parses a whole text (no comments, no trailing data) in linear time.
tl::expected<Json, JsonReadFault> read_json_linear(std::string_view text);

}  // namespace tovalo::base
