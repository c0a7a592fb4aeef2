#pragma once
// application/x-www-form-urlencoded text: the serialiser of query strings and form bodies,
// and the decoder of one component of a callback query.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovalo::http {

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// ASCII letters, digits and "*-._" as they are, a space as "+", every other byte as %XX in
// uppercase hex. Not curl_easy_escape: that keeps "~" and writes spaces as %20.
std::string form_encode(std::string_view text);

// name=value pairs joined by "&", in the given order.
std::string form_encode(const FormPairs& pairs);

// The base URL (no query of its own) followed by "?" and the encoded pairs.
std::string authorize_url(std::string_view base, const FormPairs& pairs);

// One decoded component: "+" is a space, "%" and two hex digits one byte, a "%" with fewer
// than two bytes after it stays. None for "%" before two non-hex bytes or invalid UTF-8.
std::optional<std::string> form_decode(std::string_view component);

}  // namespace tovalo::http
