// The request-head parser: complete, incomplete and malformed heads, hostile bytes included.

#include "net/request_head.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tovalo::http {
namespace {

// The header limit handed to the parser. many_headers(64) fills it exactly and still parses, while
// many_headers(65) is refused.
constexpr size_t kSlots = 64;

// Builds a complete head with n headers, X-0 up to X-(n-1). The closing blank line matters:
// without it the parser would ask for more input instead of returning a head.
std::string many_headers(int n) {
  std::string head = "GET / HTTP/1.1\r\n";
  for (int i = 0; i < n; ++i) head += "X-" + std::to_string(i) + ": v\r\n";
  return head + "\r\n";
}

TEST(RequestHead, CompleteHeads) {
  auto head = parse_request_head(
      "POST /claude/permission?a=1 HTTP/1.1\r\nHost: 127.0.0.1:47823\r\nX-Empty:\r\n"
      "X-Pad: \t a b \t\r\n\r\nBODY",
      kSlots);
  // The result has two levels: the outer one is false on a malformed head, the inner one is empty
  // while the head is still incomplete. Both must hold before the double dereference below.
  ASSERT_TRUE(head && *head);
  const RequestHead& h = **head;
  EXPECT_EQ(h.method, "POST");
  EXPECT_EQ(h.target, "/claude/permission?a=1");
  ASSERT_EQ(h.headers.size(), 3u);
  EXPECT_EQ(h.headers[0].name, "Host");
  EXPECT_EQ(h.headers[0].value, "127.0.0.1:47823");
  EXPECT_EQ(h.headers[1].value, "");
  EXPECT_EQ(h.headers[2].value, "a b");
  // The length stops after the blank line and leaves out BODY, so it is also the offset at which
  // the body starts.
  EXPECT_EQ(h.length, std::string_view("POST /claude/permission?a=1 HTTP/1.1\r\nHost: "
                                       "127.0.0.1:47823\r\nX-Empty:\r\nX-Pad: \t a b \t\r\n\r\n")
                          .size());

  // Bare line feeds, empty lines before the request line, HTTP/1.0.
  auto lf = parse_request_head("\r\n\nget / HTTP/1.0\nA: b\n\n", kSlots);
  ASSERT_TRUE(lf && *lf);
  EXPECT_EQ((*lf)->method, "get");
  // The skipped empty lines count towards the length: 3 bytes for them, 15 for the request line, 5
  // for the header and 1 for the closing line feed make 24.
  EXPECT_EQ((*lf)->length, 24u);

  // Non-ASCII bytes pass; broken UTF-8 in a value becomes U+FFFD.
  auto bytes = parse_request_head(
      "GET /caf\xc3\xa9 HTTP/1.1\r\nA: caf\xc3\xa9\r\nB: x\xff\xc3y\r\n\r\n", kSlots);
  ASSERT_TRUE(bytes && *bytes);
  EXPECT_EQ((*bytes)->target, "/caf\xc3\xa9");
  EXPECT_EQ((*bytes)->headers[0].value, "caf\xc3\xa9");
  // Two replacement characters, one for \xff, which can't occur in UTF-8, and one for \xc3, whose
  // continuation byte is missing because y follows.
  EXPECT_EQ((*bytes)->headers[1].value, "x\xef\xbf\xbd\xef\xbf\xbdy");

  auto full = parse_request_head(many_headers(64), kSlots);
  ASSERT_TRUE(full && *full);
  EXPECT_EQ((*full)->headers.size(), 64u);
}

// Each input is a prefix that could still grow into a valid head, so none may be reported as an
// error. "Host" without a colon passes here, whereas a line that ends without one is malformed.
TEST(RequestHead, IncompleteHeadsAskForMore) {
  for (const char* partial :
       {"", "\r", "GET", "GET ", "GET /", "GET / HTTP/1.", "GET / HTTP/1.1", "GET / HTTP/1.1\r",
        "GET / HTTP/1.1\r\nHost", "GET / HTTP/1.1\r\nA: b", "GET / HTTP/1.1\r\nA: b\r",
        "GET / HTTP/1.1\r\nA: b\r\n", "GET / HTTP/1.1\r\nA: b\r\n\r"}) {
    SCOPED_TRACE(partial);
    auto head = parse_request_head(partial, kSlots);
    ASSERT_TRUE(head) << head.error();
    EXPECT_FALSE(*head);
  }
}

TEST(RequestHead, MalformedHeadsNameTheFault) {
  const struct {
    // A std::string, not a const char*, because two of the heads hold a NUL byte that would end a
    // C string early. Their lengths are given for the same reason: "G\0T / HTTP/1.1" with its line
    // ends is 18 bytes.
    std::string head;
    const char* error;
  } kCases[] = {
      {" GET / HTTP/1.1\r\n\r\n", "invalid token"},
      {"GET  / HTTP/1.1\r\n\r\n", "invalid token"},
      {"G(T / HTTP/1.1\r\n\r\n", "invalid token"},
      {std::string("G\0T / HTTP/1.1\r\n\r\n", 18), "invalid token"},
      {"GET /a<b> HTTP/1.1\r\n\r\n", "invalid token"},
      {"GET /\x7f HTTP/1.1\r\n\r\n", "invalid token"},
      {"GET /\r\n\r\n", "invalid token"},
      {"GET / HTTP/2.0\r\n\r\n", "invalid HTTP version"},
      {"GET / http/1.1\r\n\r\n", "invalid HTTP version"},
      {"GET / HTTP/1.2\r\n\r\n", "invalid HTTP version"},
      {"GET / HTTP/2", "invalid HTTP version"},  // known wrong before the head is complete
      {"\r\rGET / HTTP/1.1\r\n\r\n", "invalid new line"},
      {"GET / HTTP/1.1\rX", "invalid new line"},
      {"GET / HTTP/1.1 \r\n\r\n", "invalid new line"},
      {"GET / HTTP/1.1\r\nA: b\r\n\rX", "invalid new line"},
      {"GET / HTTP/1.1\r\nHost : x\r\n\r\n", "invalid header name"},
      {"GET / HTTP/1.1\r\nA: b\r\n folded\r\n\r\n", "invalid header name"},
      {"GET / HTTP/1.1\r\n: x\r\n\r\n", "invalid header name"},
      {"GET / HTTP/1.1\r\nA\x80: x\r\n\r\n", "invalid header name"},
      {"GET / HTTP/1.1\r\nNo colon\r\n\r\n", "invalid header name"},
      {"GET / HTTP/1.1\r\nA: b\x01\r\n\r\n", "invalid header value"},
      {"GET / HTTP/1.1\r\nA: b\x7f\r\n\r\n", "invalid header value"},
      {std::string("GET / HTTP/1.1\r\nA: b\0c\r\n\r\n", 27), "invalid header value"},
      {"GET / HTTP/1.1\r\nA: b\rc\r\n\r\n", "invalid header value"},
      {many_headers(65), "too many headers"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.head);
    auto head = parse_request_head(c.head, kSlots);
    ASSERT_FALSE(head);
    EXPECT_EQ(head.error(), c.error);
  }
}

TEST(RequestHead, SlotCountIsTheCallers) {
  // The limit is the argument, not a constant of the parser: 33 headers would fit into kSlots but
  // fail with 32 slots, and exactly 32 pass.
  auto head = parse_request_head(many_headers(33), 32);
  ASSERT_FALSE(head);
  EXPECT_EQ(head.error(), "too many headers");
  EXPECT_TRUE(parse_request_head(many_headers(32), 32));
}

// The stored names differ in case from the ones asked for, and "host" comes before "HOST", so the
// expected "first" shows both the case folding and the order.
TEST(RequestHead, FindHeaderTakesTheFirstIgnoringCase) {
  std::vector<Header> headers{{"X-A", "1"}, {"host", "first"}, {"HOST", "second"}};
  EXPECT_EQ(find_header(headers, "Host"), "first");
  EXPECT_EQ(find_header(headers, "x-a"), "1");
  EXPECT_FALSE(find_header(headers, "origin"));
}

}  // namespace
}  // namespace tovalo::http
