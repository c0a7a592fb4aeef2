/*
 * Checks the pages, scripts and styles built into the program, the policy sent with each page, and
 * what the pages' windows are allowed to ask for. The tests read one context, built from
 * embedded_assets() on first use and never changed, so they can run in any order. Built files have
 * a varying part in their names, so they are found by pattern in the asset table, and those paths
 * are then looked for in the served HTML. The hashes expected for inline scripts are likewise
 * computed from the served page and not written down.
 */
#include "assets.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "context/context.hpp"

namespace tovalo {
namespace {

using ::testing::UnorderedElementsAreArray;

const framework::Context& context() {
  // The static lives until the program ends, so references to its parts, such as context().assets,
  // stay valid throughout a test.
  static const framework::Context built = build_context(embedded_assets());
  return built;
}

// Splits at any run of white space, so blank text gives an empty list and not one empty word.
std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The sources of one directive of a policy header, or none when it is absent.
std::optional<std::vector<std::string>> directive(const std::string& policy,
                                                  const std::string& name) {
  std::optional<std::vector<std::string>> found;
  size_t start = 0;
  // Walks the pieces between semicolons. For "a b; c", six characters long, the first piece ends
  // at 3 and the next starts at 4 and ends at 6; start then becomes 7 and the loop stops. A
  // trailing semicolon leaves one empty piece, which has no words and is passed over.
  while (start <= policy.size()) {
    size_t end = policy.find(';', start);
    if (end == std::string::npos) end = policy.size();
    auto parts = words(policy.substr(start, end - start));
    // The whole first word has to match, so a longer directive name that begins the same way isn't
    // taken for this one.
    if (!parts.empty() && parts[0] == name) {
      if (found) return std::nullopt;  // named twice: not a usable policy
      found = std::vector<std::string>(parts.begin() + 1, parts.end());
    }
    start = end + 1;
  }
  return found;
}

// Gives the first path in table order that the pattern matches from end to end, or an empty string
// if there is none.
std::string path_like(const framework::AssetTable& table, const std::string& pattern) {
  const std::regex re(pattern);
  for (const auto& asset : table.assets)
    if (std::regex_match(std::string(asset.path), re)) return std::string(asset.path);
  return {};
}

TEST(Assets, SevenFilesInStorageOrder) {
  const auto& table = context().assets;
  const char* order[] = {
      R"(/settings\.html)",
      R"(/assets/settings-[\w-]+\.css)",
      R"(/assets/useAccounts-[\w-]+\.js)",
      R"(/index\.html)",
      R"(/assets/settings-[\w-]+\.js)",
      R"(/assets/main-[\w-]+\.js)",
      R"(/assets/main-[\w-]+\.css)",
  };
  // This has to stop the test on a mismatch, because the loop below indexes the table by the
  // length of the expected list.
  ASSERT_EQ(table.assets.size(), std::size(order));
  for (size_t i = 0; i < std::size(order); ++i) {
    SCOPED_TRACE(order[i]);
    EXPECT_TRUE(std::regex_match(std::string(table.assets[i].path), std::regex(order[i])))
        << table.assets[i].path;
  }
  // One entry per HTML page. A page without inline scripts still has its entry, with an empty
  // list, so at() finds it.
  EXPECT_EQ(table.page_hashes.size(), 2u);
  // The bar's page has one inline script (the check of its first drawing); the Settings page none.
  EXPECT_EQ(table.page_hashes.at("/index.html").size(), 1u);
  EXPECT_TRUE(table.page_hashes.at("/settings.html").empty());
}

// The texts of the page's "<script>…</script>" elements (classic inline code).
std::vector<std::string> inline_scripts(const std::string& html) {
  // Finds the tag only when it has no attributes, which leaves out the module scripts loaded
  // through src.
  std::vector<std::string> out;
  for (size_t at = html.find("<script>"); at != std::string::npos;
       at = html.find("<script>", at + 1)) {
    // 8 is the length of "<script>", so the text starts right after the tag. It is taken up to the
    // closing tag with its white space intact, since the hash covers every byte.
    const size_t begin = at + 8;
    out.push_back(html.substr(begin, html.find("</script>", begin) - begin));
  }
  return out;
}

// Builds a policy source the way a browser checks it: the SHA-256 of the script's exact text, in
// base64, inside single quotes.
std::string script_hash(const std::string& code) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(code.data()), code.size(), digest);
  unsigned char b64[64] = {};
  // The 32-byte digest becomes 44 characters and a closing NUL, which fits the 64-byte buffer. The
  // returned length leaves out the NUL.
  const int n = EVP_EncodeBlock(b64, digest, sizeof digest);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), n) + "'";
}

TEST(Assets, EachDecompressesToItsServedSizeWithItsType) {
  for (const auto& asset : context().assets.assets) {
    SCOPED_TRACE(asset.path);
    EXPECT_LT(asset.brotli.size(), asset.served_size) << "stored compressed";
    auto served = framework::serve_asset(context(), asset.path);
    ASSERT_TRUE(served);
    EXPECT_EQ(served->body.size(), asset.served_size);
    const std::string path(asset.path);
    // Whatever is neither HTML nor JavaScript is expected to be CSS, so an asset of a new type
    // needs a branch here.
    const char* want = path.ends_with(".html") ? "text/html"
                       : path.ends_with(".js") ? "text/javascript"
                                               : "text/css";
    EXPECT_EQ(served->mime_type, want);
    // The policy belongs to the document, so scripts and styles are served without one.
    EXPECT_EQ(served->content_security_policy.has_value(), path.ends_with(".html"));
  }
  EXPECT_FALSE(framework::serve_asset(context(), "/missing.html"));
  EXPECT_FALSE(framework::serve_asset(context(), "index.html")) << "paths match exactly";
  EXPECT_FALSE(framework::serve_asset(context(), "/INDEX.html"));
}

TEST(Assets, PagesNameTheBuiltFilesAndCarryThePolicy) {
  const auto& table = context().assets;
  // Both pages load this same script, beside the one of their own that the table below names.
  const std::string shared = path_like(table, R"(/assets/useAccounts-[\w-]+\.js)");
  const struct {
    const char* page;
    const char* title;
    std::string script, style;
    // The bar's scripts run async after its static markup, so its first frame needn't wait.
    const char* module_script;
  } pages[] = {
      {"/index.html", "<title>Tovalo</title>", path_like(table, R"(/assets/main-[\w-]+\.js)"),
       path_like(table, R"(/assets/main-[\w-]+\.css)"),
       "<script type=\"module\" async crossorigin"},
      {"/settings.html", "<title>Tovalo Settings</title>",
       path_like(table, R"(/assets/settings-[\w-]+\.js)"),
       path_like(table, R"(/assets/settings-[\w-]+\.css)"), "<script type=\"module\" crossorigin"},
  };
  ASSERT_EQ(table.global_script_hashes.size(), 3u);
  for (const auto& hash : table.global_script_hashes) {
    // 8 characters for the opening quote and "sha256-", 44 of base64 and the closing quote make
    // 53. A 32-byte digest always ends in one "=", hence 43 characters before it in the pattern.
    EXPECT_EQ(hash.size(), 53u) << hash;
    EXPECT_TRUE(std::regex_match(hash, std::regex(R"('sha256-[A-Za-z0-9+/]{43}=')"))) << hash;
  }

  for (const auto& p : pages) {
    SCOPED_TRACE(p.page);
    auto served = framework::serve_asset(context(), p.page);
    ASSERT_TRUE(served);
    const std::string& html = served->body;
    EXPECT_NE(html.find("<html lang=\"en\">"), std::string::npos);
    EXPECT_NE(html.find(p.title), std::string::npos);
    EXPECT_NE(html.find("<div id=\"root\">"), std::string::npos);
    EXPECT_NE(html.find("src=\"" + p.script + "\""), std::string::npos) << html;
    // The shared chunk is a module script of its own, never a preload: WebKit would fetch a
    // preloaded one again for the import.
    const size_t tag =
        html.find(std::string(p.module_script) + " src=\"" + shared + "\"></script>");
    // The search text joins the opening of the tag, the shared path and the closing tag, so this
    // also fixes the order of the attributes and that nothing follows src.
    EXPECT_NE(tag, std::string::npos) << html;
    // Async scripts may run before the parser is done: only after what they read.
    if (tag != std::string::npos &&
        std::string_view(p.module_script).find("async") != std::string::npos)
      EXPECT_GT(tag, html.find("<div id=\"root\">")) << html;
    EXPECT_EQ(html.find("modulepreload"), std::string::npos) << html;
    EXPECT_NE(html.find("href=\"" + p.style + "\""), std::string::npos) << html;

    ASSERT_TRUE(served->content_security_policy);
    const std::string& policy = *served->content_security_policy;
    auto script_src = directive(policy, "script-src");
    ASSERT_TRUE(script_src) << policy;
    // The list starts with the page's own origin, then takes the three global hashes and one hash
    // for each inline script. That makes four sources for a page with no inline script and five
    // for a page with one.
    std::vector<std::string> want = {"'self'"};
    want.insert(want.end(), table.global_script_hashes.begin(), table.global_script_hashes.end());
    // Each inline script of the page is allowed by the hash of its text, and nothing else is.
    for (const std::string& code : inline_scripts(html)) want.push_back(script_hash(code));
    // The order of sources means nothing in a policy, so it isn't compared. The number is: one
    // source too many, such as 'unsafe-inline', fails the test.
    EXPECT_THAT(*script_src, UnorderedElementsAreArray(want)) << policy;
    // The configured directives go out as they are.
    EXPECT_EQ(directive(policy, "default-src"), (std::vector<std::string>{"'self'"}));
    EXPECT_EQ(directive(policy, "style-src"),
              (std::vector<std::string>{"'self'", "'unsafe-inline'"}));
    // Here it is enough that these two are present; their text is compared in the context tests.
    EXPECT_TRUE(directive(policy, "connect-src"));
    EXPECT_TRUE(directive(policy, "img-src"));
  }
}

TEST(Grants, PagesMayQueryButNotChange) {
  const auto& grants = context().grants;
  // A row is one request: module, operation, the label of the window that asks, and whether its
  // page is local. All of them have to fit a grant. Reading the scale factor is allowed to "nubo"
  // from a local page, but refused to the same window when the page isn't local, and refused to
  // "nubo2", since a label that merely begins the same doesn't count.
  const struct {
    const char* module;
    const char* operation;
    const char* window;
    bool local;
    bool want;
  } cases[] = {
      {"core:window", "scale-factor", "nubo", true, true},
      {"core:window", "scale-factor", "settings", true, true},
      {"core:window", "is-visible", "settings", true, true},
      {"core:event", "listen", "nubo", true, true},
      {"core:event", "unlisten", "settings", true, true},
      {"core:app", "version", "settings", true, true},
      // window changes, clipboard, start at login, updater: the pages go through commands
      {"core:window", "set-size", "nubo", true, false},
      {"core:window", "set-ignore-cursor-events", "nubo", true, false},
      {"clipboard-manager", "write-text", "nubo", true, false},
      {"clipboard-manager", "read-text", "settings", true, false},
      {"autostart", "enable", "settings", true, false},
      {"autostart", "is-enabled", "settings", true, false},
      {"updater", "install", "nubo", true, false},
      // a page the host didn't serve, or another window
      {"core:window", "scale-factor", "nubo", false, false},
      {"core:event", "listen", "settings", false, false},
      {"core:window", "scale-factor", "nubo2", true, false},
      {"core:window", "scale-factor", "", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.module) + " " + c.operation + " " + c.window);
    EXPECT_EQ(framework::grant_allows(grants, c.module, c.operation, c.window, c.local), c.want);
  }
}

TEST(Context, LookupsByLabelAndName) {
  ASSERT_NE(context().window_definition("nubo"), nullptr);
  EXPECT_EQ(context().window_definition("nubo")->url, "index.html");
  // The settings window has grants but no definition in the context, so a lookup by its label
  // gives null and callers have to expect that.
  EXPECT_EQ(context().window_definition("settings"), nullptr);
  ASSERT_NE(context().plugin_settings("updater"), nullptr);
  // Null here means that the context holds no settings under that name.
  EXPECT_EQ(context().plugin_settings("autostart"), nullptr);
}

}  // namespace
}  // namespace tovalo
