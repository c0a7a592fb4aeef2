/*
 * Pins down how replies from ChatGPT turn into text for the user: which error message a status,
 * code or body gives, and how a streamed answer becomes a run of deltas or one failure. Most
 * stream tests go through read_all, which feeds chunks to an AnswerStream until a feed fails and
 * otherwise asks finish for the verdict. An answer ends well only when a completed event has
 * arrived with its line feed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accounts/chatgpt/answer_error.hpp"
#include "accounts/chatgpt/answer_stream.hpp"

namespace tovalo::accounts::chatgpt {
namespace {

constexpr char kLimitText[] =
    "You've reached your ChatGPT plan's usage limit. Check Usage in ChatGPT settings.";
constexpr char kCouldNotAnswer[] = "ChatGPT couldn't answer. Try again.";

// A known code decides first, whatever the status: 200 with the not-eligible code is still an
// error. Codes match by exact case, so the capitalised one falls through to its message. After
// that 401, 403 and 503 have texts of their own, of which only the 403 one takes the message in,
// and the 429 and 500 rows show the message or, without one, kCouldNotAnswer. Only the usage limit
// sets the flag in AskError.
TEST(ChatgptErrorMessage, CodesBeforeStatusesThenMessage) {
  struct Case {
    uint16_t status;
    std::optional<std::string> code, message;
    AskError want;
  };
  const std::vector<Case> cases{
      {429, "subscription_sharing_usage_limit_exceeded", "x", {kLimitText, true}},
      {0,
       "subscription_sharing_unsupported_capability",
       {},
       {"That request isn't supported with a ChatGPT plan. Try another model in Settings.", false}},
      {200,
       "subscription_sharing_user_not_eligible",
       {},
       {"This ChatGPT account can't share its plan with apps. Plus and Pro can.", false}},
      {0,
       "subscription_sharing_usage_unavailable",
       {},
       {"ChatGPT plan usage is unavailable right now. Try again in a little while.", false}},
      {0,
       "subscription_sharing_user_unavailable",
       {},
       {"ChatGPT plan usage is unavailable right now. Try again in a little while.", false}},
      {403,
       "subscription_sharing_invalid_user",
       "m",
       {"ChatGPT didn't accept this sign-in. Try signing in again in Settings.", false}},
      {401,
       "other",
       "m",
       {"ChatGPT didn't accept this sign-in. Try signing in again in Settings.", false}},
      {403, {}, "no access", {"ChatGPT refused the request: no access", false}},
      {403, {}, {}, {"ChatGPT refused the request", false}},
      {503, {}, "busy", {"ChatGPT is unavailable right now. Try again in a little while.", false}},
      {429, "Subscription_Sharing_Usage_Limit_Exceeded", "slow down", {"slow down", false}},
      {500, {}, {}, {kCouldNotAnswer, false}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(chatgpt_error_message(c.status, c.code, c.message), c.want)
        << c.status << " " << c.code.value_or("-");
}

TEST(ChatgptErrorReply, ReadsCodeMessageAndDetail) {
  EXPECT_EQ(error_reply(403, R"({"detail":"region"})").message,
            "ChatGPT refused the request: region");
  EXPECT_EQ(error_reply(403, R"({"detail":5})").message, "ChatGPT refused the request");
  EXPECT_EQ(error_reply(429, R"({"error":{"message":"Too many"}})").message, "Too many");
  EXPECT_EQ(error_reply(429, R"({"error":{"code":"subscription_sharing_usage_limit_exceeded"}})"),
            (AskError{kLimitText, true}));
  // error.message wins over detail; a non-string message falls back to detail
  EXPECT_EQ(error_reply(400, R"({"error":{"message":"a"},"detail":"b"})").message, "a");
  EXPECT_EQ(error_reply(400, R"({"error":{"message":1},"detail":"b"})").message, "b");
  // A body that isn't JSON must not reach the user; the status alone picks the text.
  EXPECT_EQ(error_reply(500, "<html>oops</html>").message, kCouldNotAnswer);
  EXPECT_EQ(error_reply(500, "").message, kCouldNotAnswer);
  EXPECT_EQ(error_reply(503, "[]").message,
            "ChatGPT is unavailable right now. Try again in a little while.");
}

TEST(ChatgptPlanCheck, OnlyConnectedWithoutUsageFails) {
  EXPECT_EQ(plan_check(true, false), (AskError{kNoPlanUsage, false}));
  EXPECT_EQ(plan_check(true, true), std::nullopt);
  EXPECT_EQ(plan_check(false, false), std::nullopt);  // fails later, at the token
}

struct Reading {
  std::vector<std::string> deltas;
  std::optional<AskError> error;  // the first failure, of a feed or of the end
  bool ended_early = false;       // a feed failed before the end of the body
};

// Runs one answer to its end or first failure. finish is called only after every feed went well,
// so ended_early tells which of the two gave the error. Small limits can be passed to reach the
// size checks with little data.
Reading read_all(const std::vector<std::string>& chunks, size_t max_line = kMaxEventLine,
                 size_t max_body = kMaxAnswerBody) {
  Reading r;
  AnswerStream stream([&](std::string_view t) { r.deltas.emplace_back(t); }, max_line, max_body);
  for (const auto& chunk : chunks) {
    if (auto e = stream.feed(chunk)) {
      r.error = e;
      r.ended_early = true;
      return r;
    }
  }
  r.error = stream.finish();
  return r;
}

constexpr char kCompleted[] = "data: {\"type\":\"response.completed\"}\n";

// The text goes into the JSON unescaped, so it must hold no quote, backslash or control character.
std::string delta(std::string_view text) {
  return "data: {\"type\":\"response.output_text.delta\",\"delta\":\"" + std::string(text) +
         "\"}\n";
}

// The body mixes LF and CRLF, data: with and without its space, a comment and an event line.
// [DONE] before the completed event must neither end nor fail the answer. A character cut between
// two reads must come out whole, so its first bytes have to be kept until the rest arrives.
TEST(AnswerStream, DeltasInOrderAcrossSplitReads) {
  std::string body =
      "event: response.output_text.delta\r\n" + delta("Hel") + ": keep-alive\n\n" +
      "data:{\"type\":\"response.output_text.delta\",\"delta\":\"lo \xE2\x82\xAC\"}\r\n" +
      "data: [DONE]\n" + kCompleted + "data: [DONE]\n";
  // every split point, one byte at a time included: the euro sign is cut in every way
  for (size_t cut = 1; cut < body.size(); ++cut) {
    auto r = read_all({body.substr(0, cut), body.substr(cut)});
    ASSERT_EQ(r.error, std::nullopt) << cut;
    ASSERT_EQ(r.deltas, (std::vector<std::string>{"Hel", "lo \xE2\x82\xAC"})) << cut;
  }
  std::vector<std::string> bytes;
  for (char c : body) bytes.emplace_back(1, c);
  EXPECT_EQ(read_all(bytes).deltas.size(), 2u);
}

// Field names match exactly: if "Data:" or a leading space were accepted, those error events would
// fail the answer. The two empty deltas come from the delta events whose text is missing or a
// number; the other lines give none.
TEST(AnswerStream, IgnoresWhatIsNotAnEvent) {
  auto r = read_all({"data: not json\n", "data: [1,2]\n", "data: {\"type\":7}\n",
                     "Data: {\"type\":\"error\"}\n", " data: {\"type\":\"error\"}\n",
                     "data: {\"type\":\"response.created\"}\n",
                     "data: {\"type\":\"response.output_text.delta\"}\n",
                     "data: {\"type\":\"response.output_text.delta\",\"delta\":3}\n", kCompleted});
  EXPECT_EQ(r.error, std::nullopt);
  EXPECT_EQ(r.deltas, (std::vector<std::string>{"", ""}));
}

TEST(AnswerStream, InvalidUtf8AndNulBecomeText) {
  // \xFF can't start a character and \xE2\x82 is cut off by the z, so each becomes one U+FFFD, EF
  // BF BD in UTF-8.
  std::string bad =
      "data: {\"type\":\"response.output_text.delta\",\"delta\":\"a\xFF\xE2\x82z\"}\n";
  std::string nul = "data: {\"type\":\"response.output_text.delta\",\"delta\":\"x\\u0000y\"}\n";
  // The explicit length keeps the NUL; built from the literal alone the string would be empty.
  auto r = read_all({bad, nul, std::string("\0\n", 2), kCompleted});
  EXPECT_EQ(r.error, std::nullopt);
  ASSERT_EQ(r.deltas.size(), 2u);
  EXPECT_EQ(r.deltas[0], "a\xEF\xBF\xBD\xEF\xBF\xBDz");
  EXPECT_EQ(r.deltas[1], std::string("x\0y", 3));
}

// Where the failure shows up matters: a stopping event fails the feed, so early is true, while a
// missing completed event is noticed only by finish. An incomplete event wins over the completed
// one that follows it.
TEST(AnswerStream, EndingsAndFailures) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    AskError want;
    bool early;
  };
  const std::vector<Case> cases{
      {"no completed", {delta("a")}, {kCutOff, false}, false},
      {"completed without its line feed",
       {delta("a"), "data: {\"type\":\"response.completed\"}"},
       {kCutOff, false},
       false},
      {"incomplete",
       {"data: {\"type\":\"response.incomplete\"}\n", kCompleted},
       {kStoppedEarly, false},
       true},
      {"failed without error",
       {"data: {\"type\":\"response.failed\",\"response\":{}}\n"},
       {kCouldNotAnswer, false},
       true},
      {"failed with code",
       {"data: {\"type\":\"response.failed\",\"response\":{\"error\":{\"code\":"
        "\"subscription_sharing_usage_limit_exceeded\",\"message\":\"m\"}}}\n"},
       {kLimitText, true},
       true},
      {"error event with message",
       {"data: {\"type\":\"error\",\"code\":\"rate\",\"message\":\"Slow down\"}\n" + delta("x")},
       {"Slow down", false},
       true},
  };
  for (const auto& c : cases) {
    auto r = read_all(c.chunks);
    EXPECT_EQ(r.error, c.want) << c.name;
    EXPECT_EQ(r.ended_early, c.early) << c.name;
    EXPECT_TRUE(r.deltas.size() <= 1) << c.name;
  }
  EXPECT_EQ(AnswerStream::read_failed("timed out").message, "the answer was cut off: timed out");
}

// The first delta was already delivered when the failure came and stays delivered; the one behind
// it in the same chunk must not follow.
TEST(AnswerStream, AFailureStopsTheRestOfTheChunk) {
  auto r = read_all({delta("a") + "data: {\"type\":\"response.incomplete\"}\n" + delta("b")});
  EXPECT_EQ(r.deltas, std::vector<std::string>{"a"});
  EXPECT_EQ(r.error, (AskError{kStoppedEarly, false}));
}

TEST(AnswerStream, OversizedEventAndAnswerAreRefused) {
  // One 10 MB event without a line feed, as a peer that never ends its line.
  std::string piece(1 << 20, 'x');
  Reading r;
  {
    AnswerStream stream([&](std::string_view t) { r.deltas.emplace_back(t); });
    std::optional<AskError> e =
        stream.feed("data: {\"type\":\"response.output_text.delta\",\"delta\":\"");
    // The limit has to hold for a line still being collected, since no line feed ever comes. Ten
    // pieces of 1 MiB pass 8 MB, and the loop stops at the first refusal.
    for (int i = 0; i < 10 && !e; ++i) e = stream.feed(piece);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message, "the answer was cut off: an event is larger than 8 MB");
  }
  // A 100 MB answer stops at the body limit (mostly keep-alive comments, which count too).
  {
    size_t deltas = 0;
    AnswerStream stream([&](std::string_view) { ++deltas; });
    std::string chunk = delta("y");
    while (chunk.size() < (1u << 20)) chunk += ": " + std::string(1000, 'y') + "\n";
    std::optional<AskError> e;
    size_t sent = 0;
    // The 100 MiB bound ends the loop even if no limit applies.
    while (!e && sent < (100u << 20)) {
      e = stream.feed(chunk);
      sent += chunk.size();
    }
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message, "the answer was cut off: the answer is larger than 64 MB");
    // sent counts the refused chunk too, hence one chunk of slack.
    EXPECT_LE(sent, kMaxAnswerBody + chunk.size());
    EXPECT_GT(deltas, 0u);
  }
  // A line that fits in no chunk but arrives inside one large read is refused too.
  auto big = read_all({"data: " + std::string(200, 'z') + "\n" + kCompleted}, 100);
  // The line is 206 bytes against a limit of 100. Unchecked, it would be ignored as data that
  // isn't JSON, and the completed event after it would end the answer well.
  EXPECT_TRUE(big.ended_early);
}

}  // namespace
}  // namespace tovalo::accounts::chatgpt
