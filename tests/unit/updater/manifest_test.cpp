// The release manifest: the entry for this platform, and every way a manifest is refused.

#include "framework/updater/manifest.hpp"

#include <gtest/gtest.h>

namespace framework::updater {
namespace {

// A complete manifest with two platforms. The Windows entry comes first and differs in both
// address and signature, so picking the wrong entry would show.
constexpr char kGood[] = R"({
  "version": "v0.5.0-rc.1",
  "notes": "Faster bar",
  "pub_date": "2026-12-01T10:00:00Z",
  "platforms": {
    "windows-x86_64": {"url": "https://example.test/Tovalo-setup.exe", "signature": "d2luZG93cw=="},
    "linux-x86_64": {"url": "https://example.test/tovalo", "signature": "c2ln"}
  }
})";

TEST(UpdateManifest, ReadsThisPlatformsEntry) {
  auto m = parse_manifest(kGood);
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->version, "v0.5.0-rc.1");
  // The version is kept as written, "v" included, while parsed holds its numbers: "v0.5.0-rc.1"
  // gives minor 5.
  EXPECT_EQ(m->parsed.minor, 5u);
  EXPECT_EQ(m->notes, "Faster bar");
  EXPECT_EQ(m->date, "2026-12-01T10:00:00Z");
  EXPECT_EQ(m->url, "https://example.test/tovalo");
  EXPECT_EQ(m->signature, "c2ln");

  // The least a manifest needs. Notes given as null and a date left out both read as absent, and a
  // plain http address is accepted.
  auto bare = parse_manifest(
      R"({"version":"1.0.0","notes":null,"platforms":{"linux-x86_64":{"url":"http://127.0.0.1:1/p","signature":"s"}}})");
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_FALSE(bare->notes);
  EXPECT_FALSE(bare->date);
}

// Several bodies have more than one fault, which fixes the order of the checks: a bad version or
// bad notes is reported even though the platforms object is empty too. The last body is valid JSON
// without platforms, yet its size is what gets reported, as the filler alone already takes up
// kMaxManifestBytes.
TEST(UpdateManifest, RefusesWhatIsNotAManifestForThisPlatform) {
  const struct {
    std::string body;
    const char* error;
  } kCases[] = {
      {"<html>404</html>", "The release manifest isn't valid JSON."},
      {"", "The release manifest isn't valid JSON."},
      {R"(["1.0.0"])", "The release manifest isn't valid JSON."},
      {R"({"version":"1.0.0"} trailing)", "The release manifest isn't valid JSON."},
      {R"({"platforms":{}})", "The release manifest names no version."},
      {R"({"version":5,"platforms":{}})", "The release manifest names no version."},
      {R"({"version":"1.0","platforms":{}})",
       "The release manifest names an invalid version, \"1.0\"."},
      {R"({"version":"1.0.0","notes":7,"platforms":{}})",
       "The release manifest's \"notes\" isn't text."},
      {R"({"version":"1.0.0"})", "The release manifest lists no platforms."},
      {R"({"version":"1.0.0","platforms":{"windows-x86_64":{"url":"https://a/b","signature":"s"}}})",
       "The release manifest has no package for linux-x86_64."},
      {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"signature":"s"}}})",
       "The release manifest gives no package address for linux-x86_64."},
      {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"file:///bin/sh","signature":"s"}}})",
       "The release manifest gives no package address for linux-x86_64."},
      {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"https://a/b","signature":""}}})",
       "The release manifest gives no signature for linux-x86_64."},
      {std::string(R"({"version":"1.0.0","notes":")") + std::string(kMaxManifestBytes, 'x') + "\"}",
       "The release manifest is too large."},
  };
  for (const auto& c : kCases) {
    // Cut to 80 characters so that the oversized body doesn't flood a failure message.
    SCOPED_TRACE(c.body.substr(0, 80));
    auto m = parse_manifest(c.body);
    // Fatal, because there is no error to read from a manifest that was accepted.
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error(), c.error);
  }
}

}  // namespace
}  // namespace framework::updater
