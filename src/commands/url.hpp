#pragma once
// URL parsing by the WHATWG URL Standard for absolute URLs of the special web schemes (http,
// https, ws, wss, ftp): the same normalised form a browser makes of the text.

#include <string>
#include <string_view>

#include "framework/result.hpp"

namespace tovalo {

struct Url {
  std::string scheme;  // lower case, without the ':'
  // The serialisation. Empty for the schemes that are only recognised (file and every
  // non-special scheme): their URLs are never opened, so they aren't normalised either.
  std::string href;
};

// Fails for text that isn't an absolute URL. Hosts with characters outside ASCII, or labels in
// the "xn--" form, are refused: deciding them needs the Unicode IDNA tables.
framework::Result<Url> parse_url(std::string_view input);

}  // namespace tovalo
