/*
 * Checks form encoding and decoding against fixed strings, with the encoder also seen at work
 * inside the query that authorize_url builds.
 */
#include "net/form.hpp"

#include <gtest/gtest.h>

namespace tovalo::http {
namespace {

TEST(FormEncode, KeepsOnlyTheUnreservedFew) {
  EXPECT_EQ(form_encode("a b"), "a+b");
  EXPECT_EQ(form_encode("http://127.0.0.1:5/"), "http%3A%2F%2F127.0.0.1%3A5%2F");
  EXPECT_EQ(form_encode("~*-._"), "%7E*-._");
  EXPECT_EQ(form_encode("é"), "%C3%A9");
  EXPECT_EQ(authorize_url("https://h/p", {{"a", "1 2"}, {"scope", "openid email"}, {"b", ""}}),
            "https://h/p?a=1+2&scope=openid+email&b=");
}

// A percent sign cut short by the end of input stays as it is, but one followed by two non-hex
// characters, or bytes that decode to broken UTF-8, give nullopt.
TEST(FormDecode, Table) {
  const struct {
    const char* in;
    std::optional<std::string> want;
  } cases[] = {
      {"%2B", "+"},           {"+", " "},
      {"a%zz", std::nullopt}, {"abc%", "abc%"},
      {"%4", "%4"},           {"%ff", std::nullopt},
      {"%C3%A9", "é"},        {"%e2%82", std::nullopt},
      {"a%2", "a%2"},         {"", ""},
      {"%%41", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(form_decode(c.in), c.want);
  }
}

}  // namespace
}  // namespace tovalo::http
