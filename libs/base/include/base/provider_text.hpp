#pragma once
// A text a provider (Google, OpenAI) wrote into its answer, made fit for an error line on the
// page and on standard error: cut, on one line, without control or bidi-override characters, and
// valid UTF-8. Markup is left as it stands: nothing that shows these texts interprets it.

#include <cstddef>
#include <string>
#include <string_view>

namespace tovalo::base {

// Providers' own messages are a sentence or two (Google's longest are under 200 characters);
// an error line shows no more, so anything past this is only cost, or a flood.
inline constexpr size_t kProviderTextCodePoints = 400;

// White space runs (line breaks included) become one space and the ends are trimmed; C0 and C1
// controls and the bidi embeddings, overrides and isolates (U+202A-U+202E, U+2066-U+2069) are
// dropped; ill-formed UTF-8 becomes U+FFFD. Past `limit` code points the text ends in "…".
// Linear in the input, and the result holds at most `limit` code points plus the ellipsis.
std::string provider_text(std::string_view raw, size_t limit = kProviderTextCodePoints);

}  // namespace tovalo::base
