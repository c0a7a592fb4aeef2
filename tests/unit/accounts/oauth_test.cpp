/*
 * Checks the pieces a sign-in is built from: the PKCE pair and random tokens, strict base64url
 * coding, and the decoding of a callback's query string.
 */
#include "accounts/oauth.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "accounts/sign_in_listener.hpp"

namespace tovalo::accounts {
namespace {

TEST(Pkce, KnownVectorAndShape) {
  EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  auto pair = pkce_pair(http::system_random_bytes);
  // Without padding, 48 bytes make 64 characters, and the 32-byte SHA-256 digest makes 43.
  EXPECT_TRUE(std::regex_match(pair.verifier, std::regex("[A-Za-z0-9_-]{64}")));
  EXPECT_TRUE(std::regex_match(pair.challenge, std::regex("[A-Za-z0-9_-]{43}")));
  EXPECT_EQ(pair.challenge, pkce_challenge(pair.verifier));
  EXPECT_EQ(random_token(http::system_random_bytes, 24).size(), 32u);
}

TEST(Base64url, StrictDecoding) {
  EXPECT_EQ(http::base64url_encode("\xfb\xff"), "-_8");
  EXPECT_EQ(http::base64url_decode("-_8"), "\xfb\xff");
  EXPECT_FALSE(http::base64url_decode("-_9"));  // stray low bits
  EXPECT_FALSE(http::base64url_decode("ab=="));
  EXPECT_FALSE(http::base64url_decode("a"));
  EXPECT_FALSE(http::base64url_decode("a+b/"));
}

TEST(CallbackQuery, DecodesPiecesAndSkipsBadOnes) {
  // The later state replaces s1 but keeps its place. The pieces with %zz and %ff are dropped,
  // while a lone trailing % stays as text.
  auto q = decode_callback_query("state=s1&code=a%2Bb+c&bad=a%zz&flag&state=s2&e=%ff&p=100%");
  EXPECT_EQ(q, (CallbackQuery{{"state", "s2"}, {"code", "a+b c"}, {"flag", ""}, {"p", "100%"}}));
  EXPECT_TRUE(decode_callback_query("").empty());
}

}  // namespace
}  // namespace tovalo::accounts
