// The signature check against Debian's minisign: keys and signatures made by the real tool at
// test time, in its default (pre-hashed) and legacy modes, and every tampered variant refused
// by both our check and the tool itself.

#include "framework/updater/minisign.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "minisign_tool.hpp"

namespace framework::updater {
namespace {

namespace fs = std::filesystem;

using tovalo::testing::base64;
using tovalo::testing::read_bytes;
using tovalo::testing::write_bytes;

// Gives each test an empty folder with two fresh key pairs and a package to sign. "key" is the one
// our check verifies against; "other" plays the foreign signer.
class Minisign : public ::testing::Test {
 protected:
  void SetUp() override {
    // A missing tool fails the test and doesn't skip it. A fatal failure in SetUp also keeps the
    // test body from running.
    if (!tovalo::testing::MinisignTool::installed())
      GTEST_FAIL() << "minisign is missing: run scripts/bootstrap";
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ASSERT_TRUE(tool_.make_key("key"));
    ASSERT_TRUE(tool_.make_key("other"));
    // The literal is split because a hex escape takes every hex digit that follows: in one piece,
    // the E of "ELF" would become part of \x7f.
    package_ =
        "\x7f"
        "ELF new program";
    // Brings the package to 5016 bytes, so the byte at index 100 that a test replaces lies well
    // inside this filler.
    package_ += std::string(5000, '\x01');
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Signs the package with a key; returns the signature file.
  std::string sign(const std::string& key, bool legacy) {
    std::string sig = tool_.sign(package_, key, legacy);
    EXPECT_FALSE(sig.empty());
    return sig;
  }
  bool tool_accepts(const std::string& data, const std::string& sig) {
    return tool_.accepts(data, sig);
  }
  // Our whole check in one call: read the public key of "key", read the signature, then verify.
  // The first step that fails supplies the message, so callers can compare one error whichever
  // step refused.
  Status ours(const std::string& data, const std::string& sig) {
    auto key = parse_public_key(tool_.public_key("key"));
    if (!key) return fail(key.error());
    auto parsed = parse_signature(sig);
    if (!parsed) return fail(parsed.error());
    return verify_signature(*key, *parsed, data);
  }

  // The process id keeps test processes that run at the same time out of each other's folder. This
  // must stay declared before tool_, whose initializer uses it.
  fs::path dir_ = fs::temp_directory_path() / ("tovalo-minisign-" + std::to_string(::getpid()));
  tovalo::testing::MinisignTool tool_{dir_};
  std::string package_;
};

// Replaces the n-th line (from 0) of a signature file.
std::string with_line(const std::string& sig, size_t n, const std::string& line) {
  // Splits at each newline, swaps one line and joins them again. The result ends in a newline even
  // if the input didn't, and at() throws when the file has no line n.
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < sig.size()) {
    size_t end = sig.find('\n', start);
    lines.push_back(sig.substr(start, end - start));
    start = end == std::string::npos ? sig.size() : end + 1;
  }
  lines.at(n) = line;
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// Returns line n, counted from 0, without its newline. The line must exist, since the search for
// line starts isn't bounded.
std::string line_of(const std::string& sig, size_t n) {
  size_t start = 0;
  for (size_t i = 0; i < n; ++i) start = sig.find('\n', start) + 1;
  return sig.substr(start, sig.find('\n', start) - start);
}

// Flips one bit in the decoded bytes of a base64 line, at the byte index.
std::string flip(const std::string& line, size_t at) {
  // The line must be valid base64, as the decoded value is used unchecked. An index past the
  // decoded bytes throws.
  auto raw = *decode_base64(line);
  raw.at(at) ^= 0x01;
  return base64(raw);
}

// Runs in both signing modes. The untouched package must pass, and each variant in the table must
// be refused by the tool as well as by our check, ours with the exact message given.
TEST_F(Minisign, AcceptsExactlyWhatTheToolSigned) {
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "pre-hashed");
    std::string sig = sign("key", legacy);
    ASSERT_TRUE(tool_accepts(package_, sig));
    auto parsed = parse_signature(sig);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->prehashed, !legacy);
    EXPECT_EQ(parsed->trusted_comment, "tovalo 0.5.0");
    // The file as text and in base64 (as a manifest carries it) read the same.
    EXPECT_TRUE(ours(package_, sig));
    EXPECT_TRUE(ours(package_, base64(sig)));

    std::string other = sign("other", legacy);
    std::string sig_line = line_of(sig, 1);
    // The messages show how far each variant gets. A foreign key id is refused as another key.
    // With our id pasted over the other key's signature, that check passes and the signature
    // itself fails. The last two rows leave package and signature intact, so only the global
    // signature over the trusted comment can catch them.
    const struct {
      const char* what;
      std::string data;
      std::string sig;
      const char* error;
    } kTampered[] = {
        {"a changed byte", package_.substr(0, 100) + "X" + package_.substr(101), sig,
         "The update's signature doesn't match the package."},
        {"a truncated package", package_.substr(0, package_.size() - 1), sig,
         "The update's signature doesn't match the package."},
        {"an extra byte", package_ + "\n", sig,
         "The update's signature doesn't match the package."},
        {"another key", package_, other, "The update is signed with another key."},
        {"another key under our key id", package_,
         with_line(other, 1,
                   base64((*decode_base64(line_of(other, 1))).substr(0, 2) +
                          (*decode_base64(sig_line)).substr(2, 8) +
                          (*decode_base64(line_of(other, 1))).substr(10))),
         "The update's signature doesn't match the package."},
        {"a changed key id", package_, with_line(sig, 1, flip(sig_line, 4)),
         "The update is signed with another key."},
        {"a changed signature", package_, with_line(sig, 1, flip(sig_line, 40)),
         "The update's signature doesn't match the package."},
        {"the other mode's mark", package_,
         with_line(
             sig, 1,
             base64(std::string(legacy ? "ED" : "Ed") + (*decode_base64(sig_line)).substr(2))),
         "The update's signature doesn't match the package."},
        {"a tampered trusted comment", package_, with_line(sig, 2, "trusted comment: tovalo 9.9.9"),
         "The update's trusted comment doesn't match its signature."},
        {"a changed global signature", package_, with_line(sig, 3, flip(line_of(sig, 3), 7)),
         "The update's trusted comment doesn't match its signature."},
    };
    for (const auto& t : kTampered) {
      SCOPED_TRACE(t.what);
      EXPECT_FALSE(tool_accepts(t.data, t.sig));
      auto result = ours(t.data, t.sig);
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), t.error);
    }
  }
}

// These signatures are refused while being read, before any key or package is involved. The short
// one keeps 70 of 74 bytes. An unknown algorithm mark gets a message of its own, as the rest of
// that line is well formed.
TEST_F(Minisign, RefusesUnreadableKeysAndSignatures) {
  std::string sig = sign("key", false);
  const std::string kUnreadable = "The update's signature can't be read.";
  const struct {
    const char* what;
    std::string sig;
    std::string error;
  } kCases[] = {
      {"empty", "", kUnreadable},
      {"not base64 of a file", "bm90IGEgc2lnbmF0dXJl", kUnreadable},
      {"no trusted comment", sig.substr(0, sig.find("trusted comment:")), kUnreadable},
      {"a broken base64 line", with_line(sig, 1, line_of(sig, 1) + "="), kUnreadable},
      {"a short signature",
       with_line(sig, 1, base64((*decode_base64(line_of(sig, 1))).substr(0, 70))), kUnreadable},
      {"an unknown algorithm",
       with_line(sig, 1, base64("Xx" + (*decode_base64(line_of(sig, 1))).substr(2))),
       "The update's signature uses an unknown algorithm."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    auto parsed = parse_signature(c.sig);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(), c.error);
  }

  // A public key is accepted either as the whole key file or as just its second line.
  std::string pub = read_bytes(dir_ / "key.pub");
  EXPECT_TRUE(parse_public_key(pub));
  EXPECT_TRUE(parse_public_key(line_of(pub, 1)));
  // The last entry is a signature line: good base64, but 74 bytes long where a key has 42.
  for (std::string bad :
       {std::string(), std::string("RWQ"), base64("untrusted comment: x\nAAAA\n"), line_of(sig, 1)})
    EXPECT_EQ(parse_public_key(bad).error(), "The update public key can't be read.") << bad;
}

TEST(Base64, DecodesOnlyCanonicalText) {
  EXPECT_EQ(decode_base64(""), "");
  EXPECT_EQ(decode_base64("TQ=="), "M");
  EXPECT_EQ(decode_base64("TWE="), "Ma");
  EXPECT_EQ(decode_base64("TWFu"), "Man");
  // "TR==" and "TWF=" have the right length but set bits that the padding discards, so they would
  // be second spellings of "TQ==" and "TWE=". The others have missing, excess or misplaced
  // padding, a space, or a character from the URL-safe alphabet.
  for (const char* bad : {"TQ", "TQ=", "T===", "TR==", "TWF=", "TW=u", "TQ==TWFu", "TW u", "TWF_"})
    EXPECT_FALSE(decode_base64(bad)) << bad;
}

}  // namespace
}  // namespace framework::updater
