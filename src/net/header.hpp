#pragma once
// One HTTP header line as read or sent, and the lookup every reader of headers uses.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovalo::http {

struct Header {
  std::string name;
  std::string value;  // outer blanks trimmed
};
using Headers = std::vector<Header>;

// The value of the first header with this name, ASCII case ignored.
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name);

}  // namespace tovalo::http
