#pragma once
// The words an enum is spoken with on the wire: one constexpr table per enum gives both
// directions, so the word list in an error can never drift from what parse() accepts.
//
//   inline constexpr base::WordTable<Edge, 3> kEdgeWords{{{
//       {Edge::top, "top"}, {Edge::left, "left"}, {Edge::right, "right"}}}};

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace tovalo::base {

template <class Enum>
struct Word {
  Enum value;
  std::string_view word;
};

template <class Enum, size_t N>
struct WordTable {
  std::array<Word<Enum>, N> entries;

  // The word of a value; a value outside the table (a cast) gets the first entry's word.
  constexpr std::string_view name_of(Enum value) const {
    for (const auto& entry : entries)
      if (entry.value == value) return entry.word;
    return entries[0].word;
  }

  // Exactly one of the words, case and all.
  constexpr std::optional<Enum> parse(std::string_view word) const {
    for (const auto& entry : entries)
      if (entry.word == word) return entry.value;
    return std::nullopt;
  }

  constexpr std::array<std::string_view, N> words() const {
    std::array<std::string_view, N> out{};
    for (size_t i = 0; i < N; ++i) out[i] = entries[i].word;
    return out;
  }

  constexpr std::array<Enum, N> values() const {
    std::array<Enum, N> out{};
    for (size_t i = 0; i < N; ++i) out[i] = entries[i].value;
    return out;
  }

  // "expected one of `a`, `b`, `c`".
  std::string expected() const {
    auto all = words();
    return expected_one_of(all);
  }

  // "unknown variant `w`, expected one of `a`, `b`, `c`".
  std::string unknown(std::string_view word) const {
    auto all = words();
    return unknown_variant(word, all);
  }
};

}  // namespace tovalo::base
