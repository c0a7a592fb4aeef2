// Cleaning the texts of a toast: tags, entities and white space.

#include "notify/toast_text.hpp"

#include <gtest/gtest.h>

namespace {

using tovalo::notify::clean_toast_text;

// Tags are removed before entities are decoded, so "&lt;b&gt;" ends up as a visible "<b>".
// Decoding is a single pass: "&amp;lt;" becomes "&lt;" and stops there. A tag that is never closed
// takes the rest of the text with it.
TEST(CleanToastText, RemovesTagsDecodesSixEntitiesAndCollapsesWhiteSpace) {
  const struct {
    const char* raw;
    const char* want;
  } kCases[] = {
      {"<b>bold</b> word", "bold word"},
      {"a > b", "a > b"},
      {"cut <here and the rest", "cut"},
      {"<a <b> c", "c"},  // a "<" inside a tag changes nothing
      {"&lt;b&gt;shown&lt;/b&gt;", "<b>shown</b>"},
      {"&amp;lt;", "&lt;"},
      {"&quot;q&quot; &apos;a&apos; &#39;s&#39;", "\"q\" 'a' 's'"},
      {"&nbsp;kept", "&nbsp;kept"},
      {"  spaced\u00A0\u2003out \r\n line\u3000 ", "spaced out line"},
      {" \t\n", ""},
      {"<img src=x>", ""},
      {"bad \xFF byte", "bad \uFFFD byte"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(clean_toast_text(c.raw), c.want);
  }
}

TEST(CleanToastText, HandlesMegabytesInLinearTime) {
  std::string raw;
  for (int i = 0; i < 200000; ++i) raw += "<i>x</i> &amp; ";
  auto cleaned = clean_toast_text(raw);
  // Each round of 15 bytes cleans to "x & ", 4 characters, and the space after the last one is
  // trimmed: 799999 in all.
  EXPECT_EQ(cleaned.size(), 200000u * 4 - 1);
}

}  // namespace
