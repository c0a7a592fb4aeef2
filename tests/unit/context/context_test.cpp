/*
 * Fixes the values that build_context puts together: the program's identity and version, its one
 * window, the content security policy and the updater's settings. The tests pass an empty asset
 * table, so nothing here depends on the built pages. A new version number has to be changed in
 * both places in the identity test, as text and as three numbers.
 */
#include "context/context.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

#include "endpoints.hpp"

namespace tovalo {
namespace {

std::string base64_decode(const std::string& text) {
  std::string out(text.size() / 4 * 3, '\0');
  // EVP_DecodeBlock turns every 4 characters into 3 bytes and counts padding as zero bytes. "TQ=="
  // gives 3, and the two "=" signs tell how many to cut, which leaves "M".
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  if (n < 0) return {};
  size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
  out.resize(static_cast<size_t>(n) - padding);
  return out;
}

TEST(Context, Identity) {
  auto context = build_context({});
  EXPECT_EQ(context.identity.product_name, "Tovalo");
  EXPECT_EQ(context.identity.version, "0.4.1");
  const std::string id = context.identity.identifier;
  EXPECT_EQ(id.size(), 17u);
  // Two dots, with none at either end and no two together, mean three non-empty parts.
  EXPECT_EQ(std::count(id.begin(), id.end(), '.'), 2);
  EXPECT_FALSE(id.starts_with('.') || id.ends_with('.') || id.find("..") != std::string::npos);

  EXPECT_EQ(context.package.name, "Tovalo");
  EXPECT_EQ(context.package.version, (framework::SemVer{0, 4, 1}));
  EXPECT_EQ(context.package.authors, "");
  EXPECT_FALSE(context.package.description.empty());
  EXPECT_EQ(context.package.description.find('\n'), std::string::npos);
  EXPECT_EQ(context.package.crate_name, "tovalo");
  EXPECT_TRUE(context.user_agent.empty());
}

TEST(Context, ParseVersion) {
  EXPECT_EQ(parse_version("0.4.1"), (framework::SemVer{0, 4, 1}));
  EXPECT_EQ(parse_version("10.20.300"), (framework::SemVer{10, 20, 300}));
  // Exactly three plain numbers are accepted. A leading zero as in "0.04.1", a suffix, a space or
  // an empty part is refused, and so is a number too large for 64 bits, which must not wrap round
  // to a small one.
  for (const char* bad : {"", "0.4", "0.4.1.2", "0.04.1", "0.4.x", "0.4.1-beta", " 0.4.1", "0..1",
                          "1.2.", "99999999999999999999.0.0"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parse_version(bad));
  }
}

TEST(Context, OneWindowTheHiddenTransparentBar) {
  auto context = build_context({});
  ASSERT_EQ(context.windows.size(), 1u);
  // This reference is valid only because the line above ends the test unless there is exactly one
  // window.
  const auto& w = context.windows[0];
  EXPECT_EQ(w.label, "nubo");
  EXPECT_TRUE(w.create);
  EXPECT_EQ(w.url, "index.html");
  EXPECT_TRUE(w.drag_drop_enabled);
  EXPECT_FALSE(w.center);
  EXPECT_FALSE(w.x || w.y || w.min_width || w.min_height || w.max_width || w.max_height);
  EXPECT_EQ(w.width, 720.0);
  EXPECT_EQ(w.height, 340.0);
  EXPECT_FALSE(w.resizable || w.maximizable || w.minimizable);
  EXPECT_TRUE(w.closable);
  EXPECT_EQ(w.title, "Tovalo");
  EXPECT_FALSE(w.fullscreen || w.maximized);
  // Hidden and unfocusable until the host places, shows and (for typing) focuses it.
  EXPECT_FALSE(w.visible);
  EXPECT_FALSE(w.focus);
  EXPECT_FALSE(w.focusable);
  EXPECT_TRUE(w.transparent);
  EXPECT_FALSE(w.decorations);
  EXPECT_FALSE(w.shadow);
  EXPECT_TRUE(w.always_on_top);
  EXPECT_FALSE(w.always_on_bottom);
  EXPECT_FALSE(w.visible_on_all_workspaces);
  EXPECT_FALSE(w.content_protected);
  EXPECT_TRUE(w.skip_taskbar);
  EXPECT_FALSE(w.incognito);
  EXPECT_FALSE(w.zoom_hotkeys_enabled);
  EXPECT_FALSE(w.javascript_disabled);
  EXPECT_TRUE(w.allow_link_preview);
}

TEST(Context, PolicyHasFourDirectivesAndNoScriptSource) {
  // The script-src of a served page isn't part of this text. It holds hashes that depend on the
  // page, so it appears in the policy that serve_asset returns.
  EXPECT_EQ(build_context({}).content_security_policy,
            "default-src 'self'; connect-src ipc: app://localhost; "
            "img-src 'self' data: https: app://localhost; style-src 'self' 'unsafe-inline'");
}

TEST(Context, UpdaterSettings) {
  auto context = build_context({});
  ASSERT_EQ(context.plugins.size(), 1u);
  const auto& updater = context.plugins.at("updater");
  ASSERT_TRUE(updater.is_object());
  // The three members are endpoints, windows and pubkey, checked in turn below.
  EXPECT_EQ(updater.size(), 3u);

  ASSERT_TRUE(updater["endpoints"].is_array());
  ASSERT_EQ(updater["endpoints"].size(), 1u);
  const std::string endpoint = updater["endpoints"][0];
  EXPECT_TRUE(endpoint.starts_with("https://")) << endpoint;
  EXPECT_TRUE(endpoint.ends_with("/releases/latest/download/latest.json")) << endpoint;

  EXPECT_EQ(updater["windows"], (framework::Json{{"installMode", "passive"}}));

  // The key is the base64 of a minisign public-key file: a comment line, then the key line,
  // which holds "Ed", the 8-byte key id and the 32-byte Ed25519 key.
  const std::string pubkey = updater["pubkey"];
  EXPECT_EQ(pubkey.size(), 152u);
  // Two layers of base64: this one gives the text of the key file, and the second line of that
  // text is base64 again.
  const std::string file = base64_decode(pubkey);
  const size_t newline = file.find('\n');
  ASSERT_NE(newline, std::string::npos) << file;
  EXPECT_TRUE(file.starts_with("untrusted comment: ")) << file;
  std::string key_line = file.substr(newline + 1);
  // The file may or may not end in a newline, which isn't part of the encoded key.
  if (key_line.ends_with('\n')) key_line.pop_back();
  const std::string key = base64_decode(key_line);
  // 2 bytes for "Ed", 8 for the key id and 32 for the key make 42.
  EXPECT_EQ(key.size(), 42u);
  EXPECT_TRUE(key.starts_with("Ed"));
}

}  // namespace
}  // namespace tovalo
