/*
 * Searches the list in order; the returned view points into `headers` and is valid only while they
 * stay unchanged.
 */
#include "net/header.hpp"

#include "base/text.hpp"

namespace tovalo::http {

std::optional<std::string_view> find_header(const Headers& headers, std::string_view name) {
  for (const auto& h : headers)
    if (base::equal_ignoring_ascii_case(h.name, name)) return std::string_view(h.value);
  return std::nullopt;
}

}  // namespace tovalo::http
