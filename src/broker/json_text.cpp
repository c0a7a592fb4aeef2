/*
 * Words faults in JSON text and finds nesting beyond a limit; the functions share no state.
 */
#include "broker/json_text.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace tovalo::broker {

std::string json_error_position(std::string_view text, size_t offset) {
  offset = std::min(offset, text.size());
  size_t line = 1, line_start = 0;
  for (size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return fmt::format(" at line {} column {}", line, offset - line_start);
}

std::string json_reader_description(const std::string& what) {
  // The description follows the colon after the column number; a message without a position loses
  // only its bracketed prefix.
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
      // With max_open 2, "[[[" returns 3, one past the offending bracket, so a hit is never 0.
      if (++depth > max_open) return i + 1;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return 0;
}

}  // namespace tovalo::broker
