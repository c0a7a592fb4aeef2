// Reading a whole request: body framing and the limits, fed at once and in small pieces.

#include "broker/request.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tovalo::broker {
namespace {

using Progress = RequestReader::Progress;

// The outcome of one run of read(). The body is filled only when progress is done, so for a run
// that failed or still waits, comparing bodies compares two empty strings.
struct Read {
  Progress progress;
  std::string error;
  std::string body;
};

// Feeds the bytes in pieces of `piece`, then reports the end of the stream when asked.
Read read(std::string_view bytes, size_t piece = std::string::npos, bool end = false) {
  RequestReader reader;
  Progress p = Progress::more;
  // Feeding stops as soon as the reader leaves `more`, so bytes behind a finished or refused
  // request are not passed on in later pieces. Empty input is never fed at all. A piece of zero
  // would loop forever, as `at` would not move.
  for (size_t at = 0; at < bytes.size() && p == Progress::more;) {
    // The default piece, npos, exceeds any remaining size, so everything goes in one feed. Seven
    // bytes in pieces of 3 go as 3, 3 and 1.
    size_t n = std::min(piece, bytes.size() - at);
    p = reader.feed(bytes.substr(at, n));
    at += n;
  }
  // The end is reported only while the reader still waits, so it cannot replace a result that
  // feed() has already given.
  if (end && p == Progress::more) p = reader.end_of_stream();
  Read out{p, reader.error(), {}};
  if (p == Progress::done) out.body = reader.take().body;
  return out;
}

// Each line in `headers` must bring its own CRLF, as only the blank line that closes the head is
// added here. The body goes in raw, with no length or chunk framing supplied, which lets a case
// state framing that disagrees with it.
std::string post(std::string headers, std::string body) {
  return "POST /claude/permission HTTP/1.1\r\nHost: 127.0.0.1:47823\r\n" + headers + "\r\n" + body;
}

TEST(RequestReader, FramesTheBody) {
  const struct {
    const char* name;
    std::string request;
    std::string body;
  } kCases[] = {
      {"no framing headers: empty body, the rest dropped", post("", "ignored"), ""},
      {"content-length", post("Content-Length: 12\r\n", "hello, world"), "hello, world"},
      {"a plus sign", post("Content-Length: +12\r\n", "hello, world"), "hello, world"},
      {"blanks around it", post("Content-Length: \t 12  \r\n", "hello, world"), "hello, world"},
      {"cut to its length", post("Content-Length: 5\r\n", "hello, world"), "hello"},
      {"the first of two", post("Content-Length: 2\r\nContent-Length: 5\r\n", "hello"), "he"},
      {"chunked wins over a length",
       post("Content-Length: 2\r\nTransfer-Encoding: chunked\r\n", "5\r\nhello\r\n0\r\n\r\n"),
       "hello"},
      {"chunked in capitals", post("Transfer-Encoding: CHUNKED\r\n", "3\r\nabc\r\n0\r\n"), "abc"},
      {"another coding takes the length rule",
       post("Transfer-Encoding: gzip, chunked\r\nContent-Length: 3\r\n", "3\r\nabc"), "3\r\n"},
      {"a chunk extension",
       post("Transfer-Encoding: chunked\r\n",
            "1a;name=value\r\nabcdefghijklmnopqrstuvwxyz\r\n0\r\n"),
       "abcdefghijklmnopqrstuvwxyz"},
      {"sizes with plus, case and blanks",
       post("Transfer-Encoding: chunked\r\n", "+A \r\n0123456789\r\n 2\r\nab\r\n0\r\n"),
       "0123456789ab"},
      {"the last chunk without a trailer",
       post("Transfer-Encoding: chunked\r\n", "2\r\nab\r\n0\r\n"), "ab"},
      {"chunk ends are not examined", post("Transfer-Encoding: chunked\r\n", "2\r\nabXY0\r\n"),
       "ab"},
      {"an empty chunked body", post("Transfer-Encoding: chunked\r\n", "0\r\n"), ""},
  };
  for (const auto& c : kCases) {
    // Single bytes split every CRLF and every longer size line between two feeds, and threes split
    // them at shifting places, so the reader must carry its state across calls to reach the same
    // body.
    for (size_t piece : {std::string::npos, size_t{1}, size_t{3}}) {
      SCOPED_TRACE(testing::Message() << c.name << ", pieces of " << piece);
      auto r = read(c.request, piece);
      ASSERT_EQ(r.progress, Progress::done) << r.error;
      EXPECT_EQ(r.body, c.body);
    }
  }
}

// The number must parse before it is held against the limit. 18446744073709551616 is 2^64 and does
// not fit in 64 bits, hence "bad content-length"; one less does fit and is "body too large". Chunk
// sizes behave alike: 1 with sixteen zeros is 2^64 in hexadecimal, sixteen f's are one less. The
// limit holds for the sum of chunks: 0x800000 bytes fill it, and the next chunk of 1 is refused.
TEST(RequestReader, RefusesBadFraming) {
  const struct {
    std::string request;
    const char* error;
  } kCases[] = {
      {post("Content-Length: -12\r\n", ""), "bad content-length"},
      {post("Content-Length: 12a\r\n", ""), "bad content-length"},
      {post("Content-Length:\r\n", ""), "bad content-length"},
      {post("Content-Length: +\r\n", ""), "bad content-length"},
      {post("Content-Length: 1 2\r\n", ""), "bad content-length"},
      {post("Content-Length: 0x10\r\n", ""), "bad content-length"},
      {post("Content-Length: 18446744073709551616\r\n", ""), "bad content-length"},
      {post("Content-Length: 8388609\r\n", ""), "body too large"},
      {post("Content-Length: 18446744073709551615\r\n", ""), "body too large"},
      {post("Transfer-Encoding: chunked\r\n", "zz\r\n"), "bad chunk size"},
      {post("Transfer-Encoding: chunked\r\n", "\r\n"), "bad chunk size"},
      {post("Transfer-Encoding: chunked\r\n", "-1\r\n"), "bad chunk size"},
      {post("Transfer-Encoding: chunked\r\n", "10000000000000000\r\n"), "bad chunk size"},
      {post("Transfer-Encoding: chunked\r\n", "\xff\r\n"), "bad chunk header"},
      {post("Transfer-Encoding: chunked\r\n", "ffffffffffffffff\r\n"), "body too large"},
      {post("Transfer-Encoding: chunked\r\n",
            "800000\r\n" + std::string(0x800000, 'a') + "\r\n1\r\n"),
       "body too large"},
      {post("Transfer-Encoding: chunked\r\n", "1;" + std::string(5000, 'x')),
       "chunk header too large"},
      {post("Transfer-Encoding: chunked\r\n", "1;" + std::string(5000, 'x') + "\r\n"),
       "chunk header too large"},
  };
  for (const auto& c : kCases) {
    // One of these requests carries more than eight million bytes, so the trace shows just its
    // start.
    SCOPED_TRACE(c.request.substr(0, 120));
    // The end of the stream is not reported here, so each fault must come out of feed() itself. An
    // overlong chunk header is thus refused even while its line is still open.
    auto r = read(c.request);
    ASSERT_EQ(r.progress, Progress::failed);
    EXPECT_EQ(r.error, c.error);
  }
}

// The accepted side of the limit: 8388608 bytes pass, where the refusal cases use 8388609.
TEST(RequestReader, TheLargestBodyIsAccepted) {
  std::string body(8388608, 'x');
  auto r = read(post("Content-Length: 8388608\r\n", body), kReadChunk);
  ASSERT_EQ(r.progress, Progress::done) << r.error;
  EXPECT_EQ(r.body.size(), body.size());

  // Two chunks of 0x400000 are 4194304 bytes each and add up to exactly 8388608. The size lines
  // and CRLFs come on top, so the limit counts decoded data, not bytes received.
  auto chunked = read(post("Transfer-Encoding: chunked\r\n",
                           "400000\r\n" + std::string(0x400000, 'a') + "\r\n400000\r\n" +
                               std::string(0x400000, 'b') + "\r\n0\r\n"),
                      kReadChunk);
  ASSERT_EQ(chunked.progress, Progress::done) << chunked.error;
  EXPECT_EQ(chunked.body.size(), 8388608u);
}

TEST(RequestReader, HeadLimit) {
  // An open head of exactly the limit waits for more; one byte beyond it is refused.
  std::string head = "GET / HTTP/1.1\r\nX: " + std::string(16384 - 19, 'a');
  // The 19 bytes taken off are "GET / HTTP/1.1" with 14, its CRLF with 2 and "X: " with 3. If that
  // sum were off, the checks below would not sit on the boundary.
  ASSERT_EQ(head.size(), 16384u);
  EXPECT_EQ(read(head).progress, Progress::more);
  auto r = read(head + "a");
  EXPECT_EQ(r.progress, Progress::failed);
  EXPECT_EQ(r.error, "headers too large");
  // A malformed head is refused as such, whatever its size.
  EXPECT_EQ(read("GET / HTTP/1.1\r\nA\x01").error, "invalid header name");
}

TEST(RequestReader, EndOfStreamBeforeTheEnd) {
  for (std::string partial :
       {std::string(""), std::string("GET / HT"), post("Content-Length: 5\r\n", "hel"),
        post("Transfer-Encoding: chunked\r\n", "5\r\nhello\r\n")}) {
    SCOPED_TRACE(partial);
    auto r = read(partial, std::string::npos, true);
    EXPECT_EQ(r.progress, Progress::failed);
    EXPECT_EQ(r.error, "connection closed mid-request");
  }
  // With no framing headers the request is complete at the blank line, so a stream that closes
  // after it is no error.
  EXPECT_EQ(read("GET / HTTP/1.1\r\n\r\n", std::string::npos, true).progress, Progress::done);
}

// Empty lines before the request line are stepped over, and count towards the head limit.
std::string empty_lines(size_t pairs) {
  std::string lines;
  // The argument counts lines, not pairs: CRLF and a bare LF take turns, so 3 gives three lines in
  // five bytes and 8000 gives 12000 bytes.
  for (size_t i = 0; i < pairs; ++i) lines += i % 2 ? "\n" : "\r\n";
  return lines;
}

// A head trickled in byte by byte is parsed only at line ends, at the head limit and at the end
// of the stream; by then the outcome and the fault texts are those of the head sent at once.
TEST(RequestReader, ByteByByteAsAtOnce) {
  // 8000 empty lines stay below the head limit of 16384 bytes, while 10923 of them make 16385 and
  // pass it by one. The middle request has a lone CR in front of GET.
  for (std::string request : {empty_lines(8000) + post("Content-Length: 5\r\n", "hello"),
                              empty_lines(3) + "\rGET", empty_lines(10923) + "\r"}) {
    // The requests differ at their ends, so the trace shows the last 20 bytes. Without the size
    // test, the 9-byte request would make the unsigned subtraction wrap and substr throw.
    SCOPED_TRACE(request.substr(request.size() > 20 ? request.size() - 20 : 0));
    auto whole = read(request, std::string::npos, true);
    auto trickled = read(request, 1, true);
    EXPECT_EQ(trickled.progress, whole.progress);
    EXPECT_EQ(trickled.error, whole.error);
    EXPECT_EQ(trickled.body, whole.body);
  }
  // The loop only compares two runs with each other and would pass if both were wrong alike, so
  // the expected results are also fixed here.
  EXPECT_EQ(read(empty_lines(8000) + post("Content-Length: 5\r\n", "hello"), 1).body, "hello");
  // Still open once more than the limit has arrived, though none of it is left to parse.
  EXPECT_EQ(read(empty_lines(11000) + "GET / HTTP/1.1\r\n\r\n", 1).error, "headers too large");
  EXPECT_EQ(read(empty_lines(3) + "\rGET", 1, true).error, "invalid new line");

  // The last two requests have a long open header line. The first reaches 16419 bytes and crosses
  // the limit; the second stops at 16320 with a control byte last, so when trickled its fault
  // shows only at the end of the stream.
  for (std::string request :
       {post("Content-Length: 5\r\n", "hello"), std::string("GET / HTTP/1.1\r\nA\x01"),
        std::string("GET / HTTP/1.1\r\nX: a\rb\r\n\r\n"), std::string("G\x01T"),
        std::string("GET / HTTP/1.1\r\nA\x01: b\r\n"),
        std::string("GET / HTTP/1.1\r\nX: ") + std::string(16400, 'a'),
        std::string("GET / HTTP/1.1\r\nX: ") + std::string(16300, 'a') + "\x01"}) {
    SCOPED_TRACE(request.substr(0, 60));
    auto whole = read(request, std::string::npos, true);
    auto trickled = read(request, 1, true);
    EXPECT_EQ(trickled.progress, whole.progress);
    EXPECT_EQ(trickled.error, whole.error);
    EXPECT_EQ(trickled.body, whole.body);
  }
}

// Made to pause, the reader stops at the head, whatever came with it, until resumed.
TEST(RequestReader, PausesAtTheHead) {
  RequestReader reader({}, RequestReader::AtHead::pause);
  EXPECT_EQ(reader.feed("POST / HTTP/1.1\r\nContent-Length: 99999999\r\n"), Progress::more);
  // The "{" after the blank line already belongs to the body, yet feed() reports the head first.
  // The length of 99999999 is not refused until resume(), so a caller can inspect the headers
  // before that.
  ASSERT_EQ(reader.feed("Authorization: x\r\n\r\n{"), Progress::head);
  EXPECT_EQ(reader.head().path, "/");
  EXPECT_EQ(find_header(reader.head().headers, "authorization"), "x");
  EXPECT_EQ(reader.resume(), Progress::failed);
  EXPECT_EQ(reader.error(), "body too large");

  RequestReader ok({}, RequestReader::AtHead::pause);
  ASSERT_EQ(ok.feed("POST / HTTP/1.1\r\nContent-Length: 4\r\n\r\n{"), Progress::head);
  // The "{" that arrived with the head is kept and counts as the first of 4 bytes; the three in
  // the next feed complete the body.
  EXPECT_EQ(ok.resume(), Progress::more);
  EXPECT_EQ(ok.feed("}\r\n"), Progress::done);
  EXPECT_EQ(ok.take().body, "{}\r\n");
}

// The query stays part of the path, and headers keep their order and the spelling of their names.
TEST(RequestReader, KeepsTheHead) {
  RequestReader reader;
  ASSERT_EQ(reader.feed("GET /health?x=1 HTTP/1.1\r\nHost: h\r\nOrigin: o\r\n\r\n"),
            Progress::done);
  auto request = reader.take();
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.path, "/health?x=1");
  ASSERT_EQ(request.headers.size(), 2u);
  EXPECT_EQ(request.headers[1].name, "Origin");
}

}  // namespace
}  // namespace tovalo::broker
