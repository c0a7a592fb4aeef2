/*
 * Mints ID tokens with its own keys and checks that check_id_token accepts the good ones and gives
 * the right reason for refusing the others. The fixture's check holds each token against one
 * issuer, client id, nonce and fixed time, so results don't depend on the clock. Refusals are
 * compared by their exact text, so a token turned down for the wrong reason fails the test too.
 * The last test repeats the main checks with tokens that Python's jwt package encoded.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "accounts/chatgpt/id_token.hpp"
#include "jwt_issuer.hpp"
#include "temp_dir.hpp"

namespace tovalo::accounts::chatgpt {
namespace {

using base::Json;

// Has no trailing slash and is compared as exact text: the same URL with one counts as another
// issuer.
constexpr char kIssuer[] = "https://auth.example.test";
constexpr int64_t kNow = 1'800'000'000;

class IdToken : public ::testing::Test {
 protected:
  // Both issuers live for the whole suite. Only issuer_ is in the default key_set, so no key there
  // verifies a token from other_.
  static void SetUpTestSuite() {
    issuer_ = new testing::JwtIssuer;
    other_ = new testing::JwtIssuer;
  }
  static void TearDownTestSuite() {
    delete issuer_;
    delete other_;
  }

  // Expiry is relative to kNow: the default lies 60 s ahead and a negative offset lies in the
  // past.
  static Json claims(int64_t exp_offset = 60) {
    return {{"iss", kIssuer},
            {"aud", "app_1"},
            {"exp", kNow + exp_offset},
            {"nonce", "n0nce"},
            {"email", "me@example.test"}};
  }
  static Json key_set() { return {{"keys", {issuer_->jwk("k1")}}}; }
  static tl::expected<Json, std::string> check(const std::string& token,
                                               const Json& keys = key_set()) {
    return check_id_token(token, keys, {kIssuer, "app_1", "n0nce", kNow});
  }

  static testing::JwtIssuer* issuer_;
  static testing::JwtIssuer* other_;
};
testing::JwtIssuer* IdToken::issuer_ = nullptr;
testing::JwtIssuer* IdToken::other_ = nullptr;

TEST_F(IdToken, AcceptsAGoodTokenAndGivesItsClaims) {
  auto token = issuer_->mint({{"alg", "RS256"}, {"kid", "k1"}, {"typ", "JWT"}}, claims());
  auto result = check(token);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ((*result)["email"], "me@example.test");
  // without kid: the first key of the set
  EXPECT_TRUE(check(issuer_->mint({{"alg", "RS256"}}, claims()),
                    {{"keys", {issuer_->jwk("a"), other_->jwk("b")}}}));
  // an audience list that holds the client id; a future nbf is not looked at
  auto listed = claims();
  // The braced pair of strings becomes a JSON array, the list form of aud.
  listed["aud"] = {"someone", "app_1"};
  listed["nbf"] = kNow + 3600;
  EXPECT_TRUE(check(issuer_->mint({{"alg", "RS256"}, {"kid", "k1"}}, listed)));
}

TEST_F(IdToken, RefusesWhatItMustNot) {
  Json rs256 = {{"alg", "RS256"}, {"kid", "k1"}};
  // Copies the good claims and changes one: null removes the claim, another value replaces it.
  auto with = [](const char* name, Json value) {
    auto c = claims();
    if (value.is_null())
      c.erase(name);
    else
      c[name] = value;
    return c;
  };
  std::string good = issuer_->mint(rs256, claims());
  std::string tampered = good;
  // Flips one bit in the third character of the claims part. The signature covers that text, so it
  // no longer fits, and the signature error must come before any complaint about the claims.
  tampered[good.find('.') + 3] ^= 1;
  struct Case {
    const char* name;
    std::string token;
    Json keys;
    std::string detail;
  };
  // The algorithm must be RS256 whatever key is offered. A kid that isn't in the set is refused
  // rather than tried against the keys that are there, while a token without a kid, in the test
  // above, gets the first key.
  const std::vector<Case> cases{
      {"HS256", issuer_->mint({{"alg", "HS256"}, {"kid", "k1"}}, claims()), key_set(),
       "the token is not signed with RS256"},
      {"RS512", issuer_->mint({{"alg", "RS512"}, {"kid", "k1"}}, claims()), key_set(),
       "the token is not signed with RS256"},
      {"none", issuer_->mint({{"alg", "none"}, {"kid", "k1"}}, claims()), key_set(),
       "the token is not signed with RS256"},
      {"another kid, though a key would verify",
       issuer_->mint({{"alg", "RS256"}, {"kid", "k9"}}, claims()),
       {{"keys", {issuer_->jwk("k1")}}},
       "unknown signing key"},
      {"empty key set", good, {{"keys", Json::array()}}, "unknown signing key"},
      {"signed by another key", other_->mint(rs256, claims()), key_set(),
       "the token's signature does not verify"},
      {"tampered claims", tampered, key_set(), "the token's signature does not verify"},
      {"not an RSA key",
       good,
       {{"keys", {{{"kty", "EC"}, {"kid", "k1"}}}}},
       "the signing key is not an RSA key"},
      {"no keys array", good, {{"keys", 1}}, "the key set has no keys array"},
      {"6 s past expiry", issuer_->mint(rs256, claims(-6)), key_set(), "the token has expired"},
      {"no exp", issuer_->mint(rs256, with("exp", nullptr)), key_set(), "the token has no expiry"},
      {"other issuer", issuer_->mint(rs256, with("iss", "https://auth.example.test/")), key_set(),
       "the token is from another issuer"},
      {"other audience", issuer_->mint(rs256, with("aud", "app_2")), key_set(),
       "the token is for another audience"},
      {"audience list without us", issuer_->mint(rs256, with("aud", Json{"app_2"})), key_set(),
       "the token is for another audience"},
      {"no nonce", issuer_->mint(rs256, with("nonce", nullptr)), key_set(), "nonce mismatch"},
      {"other nonce", issuer_->mint(rs256, with("nonce", "x")), key_set(), "nonce mismatch"},
      {"two parts", "a.b", key_set(), "the ID token is not three parts"},
  };
  for (const auto& c : cases) {
    auto result = check(c.token, c.keys);
    // error() may be read only when there is no value, so an accepted token has to stop the test
    // here.
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.detail) << c.name;
  }
  // An exp 5 s before kNow still passes and one 6 s before, in the table above, doesn't.
  EXPECT_TRUE(check(issuer_->mint(rs256, claims(-5))));  // the leeway
}

// The address must continue the issuer with a slash. A plain prefix match would let the first
// three through, where .evil, :8443 or @evil after the same text leads to another host or port. In
// the last one the issuer appears, but not at the start.
TEST_F(IdToken, KeySetOnlyUnderTheIssuer) {
  auto at = [](const char* uri) { return key_set_location({{"jwks_uri", uri}}, kIssuer); };
  EXPECT_EQ(at("https://auth.example.test/.well-known/jwks.json").value(),
            "https://auth.example.test/.well-known/jwks.json");
  for (const char* foreign :
       {"https://auth.example.test.evil/jwks", "https://auth.example.test:8443/jwks",
        "https://auth.example.test@evil/jwks", "http://auth.example.test/jwks",
        "https://evil/https://auth.example.test/"})
    EXPECT_EQ(at(foreign).error(), "key set is on an unexpected host") << foreign;
  EXPECT_EQ(key_set_location({{"error", "not found"}}, kIssuer).error(), "no key set published");
  EXPECT_EQ(key_set_location({{"jwks_uri", 1}}, kIssuer).error(), "no key set published");
  EXPECT_EQ(key_set_location(Json::array(), kIssuer).error(), "no key set published");
}

// Debian's python3-jwt as an outside issuer: the same key, its own encoder.
std::string python_mint(const std::string& pem_path, const std::string& alg, int64_t exp) {
  // The script stands in double quotes for the shell, so it uses only single quotes inside. PyJWT
  // refuses a PEM key as an HMAC secret, so HS256 gets a plain shared one.
  std::string script =
      "import jwt,sys;k=open(sys.argv[1]).read();alg=sys.argv[2];"
      "k='shared-secret-of-32-bytes-at-least' if alg=='HS256' else k;"
      "print(jwt.encode({'iss':'" +
      std::string(kIssuer) +
      "','aud':['app_1'],'exp':int(sys.argv[3]),'nonce':'n0nce','email':'py@example.test'},"
      "k,algorithm=alg,headers={'kid':'k1'}))";
  std::string command =
      "/usr/bin/python3 -c \"" + script + "\" " + pem_path + " " + alg + " " + std::to_string(exp);
  std::string out;
  // If Python can't run or lacks the jwt package, the result is simply empty; the caller has to
  // check it.
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

TEST_F(IdToken, TokensFromPythonJwt) {
  testing::TempDir dir;
  auto pem = (dir.path() / "key.pem").string();
  // The temporary stream closes at the end of this statement, so the key is written out before
  // Python opens the file.
  std::ofstream(pem) << issuer_->private_key_pem();
  auto good = python_mint(pem, "RS256", kNow + 60);
  ASSERT_EQ(std::count(good.begin(), good.end(), '.'), 2) << "python3-jwt missing? " << good;
  auto result = check(good);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ((*result)["email"], "py@example.test");
  EXPECT_EQ(check(python_mint(pem, "RS256", kNow - 6)).error(), "the token has expired");
  EXPECT_EQ(check(python_mint(pem, "RS512", kNow + 60)).error(),
            "the token is not signed with RS256");
  EXPECT_EQ(check(python_mint(pem, "HS256", kNow + 60)).error(),
            "the token is not signed with RS256");
}

}  // namespace
}  // namespace tovalo::accounts::chatgpt
