/*
 * Checks parse_url against Node's own URL parser, and open_link against a fake browser. The first
 * test runs a Node script, reads the JSON array it prints and compares acceptance, scheme and
 * normalised address row by row. The second checks that https addresses reach the browser in
 * normalised form, and that a refused one leaves the list of opened addresses unchanged.
 */
#include "commands/url.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "commands/bodies.hpp"
#include "fake_browser.hpp"

namespace tovalo {
namespace {

// Node's URL (the WHATWG parser of a browser engine) over the inputs in url_inputs.json.
Json node_reference() {
  std::string command = std::string("node ") + TOVALO_TEST_DATA + "/url_reference.mjs";
  FILE* pipe = ::popen(command.c_str(), "r");
  // Null stands for failure here and after a non-zero exit below. The caller's is_array() check
  // catches both.
  if (!pipe) return nullptr;
  std::string out;
  char chunk[4096];
  while (size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) out.append(chunk, n);
  if (::pclose(pipe) != 0) return nullptr;
  // With exceptions turned off, unreadable output gives a discarded value, which isn't an array
  // either.
  return Json::parse(out, nullptr, false);
}

TEST(ParseUrl, AgreesWithNode) {
  Json reference = node_reference();
  ASSERT_TRUE(reference.is_array()) << "node must be on the machine (the pages need it too)";
  // Without a lower bound, a short or empty reference would let the loop pass with little or
  // nothing compared.
  ASSERT_GT(reference.size(), 100u);
  int idn_refusals = 0;
  for (const auto& row : reference) {
    std::string input = row["input"];
    SCOPED_TRACE(input);
    auto ours = parse_url(input);
    if (!row["ok"].get<bool>()) {
      EXPECT_FALSE(ours) << "accepted as " << ours->href;
      continue;
    }
    if (!ours) {
      // The one known difference: international host names need the IDNA tables.
      EXPECT_EQ(ours.error(), "international domain names are not supported");
      ++idn_refusals;
      continue;
    }
    // Node's protocol includes the colon, as in "https:", and scheme doesn't.
    EXPECT_EQ(ours->scheme + ":", row["protocol"].get<std::string>());
    // The address may be left empty for an accepted input; then the scheme is all that is
    // compared.
    if (!ours->href.empty()) {
      EXPECT_EQ(ours->href, row["href"].get<std::string>());
    }
  }
  EXPECT_LE(idn_refusals, 5) << "only the international-name rows may differ";
}

TEST(OpenLink, OnlyHttpsAndInItsNormalisedForm) {
  platform::FakeBrowser browser;
  // White space is trimmed at the ends and becomes %20 inside a path, but within a host name it
  // makes the address invalid. Invalid addresses and other schemes get the same error.
  const struct {
    const char* url;
    const char* opened;  // nullptr: refused
  } cases[] = {
      {"https://example.com", "https://example.com/"},
      {"HTTPS://Example.COM/A?b#c", "https://example.com/A?b#c"},
      {" https://a.test/x y\n", "https://a.test/x%20y"},
      {"http://example.com/", nullptr},
      {"mailto:a@example.com", nullptr},
      {"file:///etc/passwd", nullptr},
      {"javascript:alert(1)", nullptr},
      {"word", nullptr},
      {"https://", nullptr},
      {"https://exa mple.com/", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // One browser serves all the cases, so what matters is the change in the count.
    auto before = browser.opened().size();
    auto result = open_link(browser, c.url);
    if (c.opened) {
      ASSERT_TRUE(result) << result.error();
      ASSERT_EQ(browser.opened().size(), before + 1);
      EXPECT_EQ(browser.opened().back(), c.opened);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), "only https links can be opened");
      EXPECT_EQ(browser.opened().size(), before);
    }
  }
  // Now the address is fine and the browser itself fails, which has to give a different error from
  // a refused address.
  browser.refuse(true);
  EXPECT_EQ(open_link(browser, "https://example.com/").error(), "couldn't open the browser");
}

}  // namespace
}  // namespace tovalo
