#pragma once
// The two JSON forms of the settings record (pretty for settings.json, compact for the pages)
// and its two readers: the bytes of the file and a value the page sent.

#include <string>
#include <string_view>

#include "framework/result.hpp"
#include "settings/record.hpp"

namespace tovalo {

using Json = framework::Json;

// The record as an ordered value: sections and fields in declaration order, every field
// present, numbers as doubles (so a whole number is written with ".0").
Json settings_to_json(const Settings& settings);

// Appends the compact form (no whitespace outside strings).
void serialize_settings(const Settings& settings, std::string& out);

// The form of settings.json: two-space indents, LF line ends, no line break at the end.
std::string pretty_settings(const Settings& settings);

// Reads settings.json: strict JSON (no byte-order mark, only space, tab, LF and CR as
// whitespace, nothing after the record, at most 128 levels deep); an object keyed by section
// or an array of sections in order; unknown keys skipped, a known key twice refused, missing
// sections and fields at their defaults. The error is the reader's message with the line and
// column. The result is not sanitised.
framework::Result<Settings> parse_settings(std::string_view bytes);

// The same rules over a value already parsed (the argument of set_settings).
framework::Result<Settings> settings_from_value(const Json& value);

}  // namespace tovalo
