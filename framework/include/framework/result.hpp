#pragma once
// Results that carry an error text, and the JSON type used across the host.

#include <nlohmann/json.hpp>
#include <string>
#include <tl/expected.hpp>

namespace framework {

using Json = nlohmann::ordered_json;

template <class T>
using Result = tl::expected<T, std::string>;

using Status = Result<void>;

inline tl::unexpected<std::string> fail(std::string text) {
  return tl::unexpected(std::move(text));
}

}  // namespace framework
