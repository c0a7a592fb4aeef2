#pragma once
// How the broker words faults of JSON it reads: a description, then " at line L column C",
// with the column counted in bytes of that line.

#include <cstddef>
#include <string>
#include <string_view>

namespace tovalo::broker {

// " at line L column C" for the first `offset` bytes of the text.
std::string json_error_position(std::string_view text, size_t offset);

// The JSON library's message without its own prefix and position.
std::string json_reader_description(const std::string& what);

// The offset just past the 128th bracket open at once (outside strings), or 0 when the text
// never nests that deep; the JSON library itself has no depth limit.
size_t json_too_deep_at(std::string_view text, size_t max_open);

}  // namespace tovalo::broker
