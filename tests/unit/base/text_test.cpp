// UTF-8 and the text helpers over one table of inputs.

#include "base/text.hpp"

#include <gtest/gtest.h>

#include "base/provider_text.hpp"
#include "base/utf8.hpp"

namespace tovalo::base {
namespace {

TEST(Utf8, ValidityAndLossyForm) {
  const struct {
    const char* in;
    bool valid;
    const char* lossy;
  } kCases[] = {
      {"", true, ""},
      {"caf\xc3\xa9 \xf0\x9f\x98\x80", true, "caf\xc3\xa9 \xf0\x9f\x98\x80"},
      {"\xff", false, "\uFFFD"},
      {"\xc3", false, "\uFFFD"},                      // cut short at the end
      {"\xc0\xaf", false, "\uFFFD\uFFFD"},            // overlong: neither byte can start a sequence
      {"\xed\xa0\x80", false, "\uFFFD\uFFFD\uFFFD"},  // a surrogate
      {"\xf4\x90\x80\x80", false, "\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"\xe2\x82", false, "\uFFFD"},
      // A broken sequence is one U+FFFD for its maximal subpart, then reading goes on.
      {"a\xe2\x82z\xffq", false, "a\uFFFDz\uFFFDq"},
      {"\xf0\x9f\x98"
       "a",
       false,
       "\uFFFD"
       "a"},
      {"\xe2\x82\xe2\x82\xac", false, "\uFFFD\u20AC"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(is_valid_utf8(c.in), c.valid);
    EXPECT_EQ(utf8_lossy(c.in), c.lossy);
    std::string encoded;
    for (char32_t cp : decode_utf8(c.in)) append_utf8(encoded, cp);
    EXPECT_EQ(encoded, c.lossy);
  }
}

TEST(Utf8, CountsAndCutsByCodePoint) {
  EXPECT_EQ(count_code_points(""), 0u);
  EXPECT_EQ(count_code_points("a\u00e9\u20ac\U0001F600"), 4u);
  EXPECT_EQ(cut_code_points("a\u00e9\u20ac\U0001F600", 4), "a\u00e9\u20ac\U0001F600");
  EXPECT_EQ(cut_code_points("a\u00e9\u20ac\U0001F600", 2), "a\u00e9\u2026");
  EXPECT_EQ(cut_code_points("abc", 0), "\u2026");
}

TEST(Text, TrimWhiteSpace) {
  const struct {
    const char* in;
    const char* want;
  } kCases[] = {
      {"", ""},
      {" \t\n\v\f\r x \r\n", "x"},
      {"\u0085\u00a0\u1680x\u2000\u2005\u200a", "x"},
      {"\u2028\u2029\u202f\u205f\u3000x\u3000", "x"},
      {"\u3000\t x y\u00a0\n\u2029", "x y"},
      {" \u0085 ", ""},
      {"a b", "a b"},
      {"\u200bx\u200b", "\u200bx\u200b"},  // zero-width space is not White_Space
      {"\u00a0", ""},
      {"x\u00e9", "x\u00e9"},
      // Broken bytes are not space and stop the trim; a space cut in half is no space.
      {" \xff ", "\xff"},
      {" x\xe3\x80", "x\xe3\x80"},
      {"\x80\xe3\x80\x80", "\x80"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(trim_white_space(c.in), c.want);
    EXPECT_EQ(is_blank(c.in), std::string_view(c.want).empty());
  }
}

TEST(Text, EqualIgnoringAsciiCase) {
  EXPECT_TRUE(equal_ignoring_ascii_case("Slack", "sLACK"));
  EXPECT_FALSE(equal_ignoring_ascii_case("Slack", "Slack "));
  EXPECT_FALSE(equal_ignoring_ascii_case("\u00c4pp", "\u00e4pp"));
  EXPECT_FALSE(equal_ignoring_ascii_case("[", "{"));  // only A-Z fold
}

TEST(Text, CaseMaps) {
  const struct {
    const char* in;
    const char* lower;
    const char* upper_first;
  } kCases[] = {
      {"", "", ""},
      {"Mpv", "mpv", "Mpv"},
      {"\u00dftream", "\u00dftream", "SStream"},  // ß upper-cases to two letters
      {"\u00e9clair", "\u00e9clair", "\u00c9clair"},
      {"\u0130stanbul", "i\u0307stanbul", "\u0130stanbul"},  // not the Turkish mapping
      // Final sigma: the final form at the end of a word, case-ignorables skipped.
      {"\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c2", "\u039f\u0394\u039f\u03a3"},
      {"\u039f\u03a3'", "\u03bf\u03c2'", "\u039f\u03a3'"},
      {"\u03a3\u039f", "\u03c3\u03bf", "\u03a3\u039f"},  // a word's first letter
      {"\u03a3", "\u03c3", "\u03a3"},                    // alone: no word to end
      {"\u039f\u03a3\u039f", "\u03bf\u03c3\u03bf", "\u039f\u03a3\u039f"},
      {"\xff"
       "A",
       "\uFFFD"
       "a",
       "\xff"
       "A"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(full_lowercase(c.in), c.lower);
    EXPECT_EQ(uppercase_first(c.in), c.upper_first);
  }
}

TEST(ProviderText, OneCleanBoundedLine) {
  const struct {
    std::string in;
    size_t limit;
    std::string want;
  } kCases[] = {
      {"Bad Request", 400, "Bad Request"},
      {"", 400, ""},
      // Line breaks and tabs part words on one line; the ends are trimmed.
      {"  token\r\n\texpired\u2028now \n", 400, "token expired now"},
      // An escape sequence loses its ESC, so a terminal shows it as text and obeys nothing.
      {"a\x1b[2Jb\x07\x7f\u0080\u009b", 400, "a[2Jb"},
      {std::string("nul\0led", 7), 400, "nulled"},
      // Embeddings, overrides and isolates reorder what follows: dropped. Marks are kept.
      {"\u202egnp.exe\u202c \u2066x\u2069\u202a\u202b\u202d\u2067\u2068 \u200f", 400,
       "gnp.exe x \u200f"},
      {"<b>bold</b> &amp;", 400, "<b>bold</b> &amp;"},
      {"caf\xc3\xa9 \xe2\x82 \xff", 400, "caf\u00e9 \uFFFD \uFFFD"},
      // The cut counts code points, never splits one, and no space comes before the ellipsis.
      {"\u00e9\u00e9\u00e9\u00e9", 3, "\u00e9\u00e9\u00e9\u2026"},
      {"\u00e9\u00e9\u00e9", 3, "\u00e9\u00e9\u00e9"},
      {"ab cd", 3, "ab\u2026"},
      {"ab\u202e\u202e cd", 2, "ab\u2026"},
      {"ab\u202e\u202e\n", 2, "ab"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.in);
    std::string got = provider_text(c.in, c.limit);
    EXPECT_EQ(got, c.want);
    EXPECT_TRUE(is_valid_utf8(got));
  }
}

TEST(ProviderText, AFloodComesBackAtTheBound) {
  std::string flood;
  for (int i = 0; i < 1 << 20; ++i) flood += "\u202ex<\n";
  std::string got = provider_text(flood);
  EXPECT_EQ(count_code_points(got), kProviderTextCodePoints + 1);
  EXPECT_TRUE(got.ends_with("\u2026"));
  EXPECT_EQ(got.find("\u202e"), std::string::npos);
}

}  // namespace
}  // namespace tovalo::base
