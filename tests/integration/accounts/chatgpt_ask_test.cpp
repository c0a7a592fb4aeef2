// ChatGPT questions through the real commands of a running application, against a local fake of
// the Responses API: streamed pieces, the one final event, stop, the request body with a
// capture, mapped refusals and streams that misbehave.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "accounts/chatgpt/account_tokens.hpp"
#include "accounts/chatgpt/answer_error.hpp"
#include "accounts/chatgpt/commands.hpp"
#include "accounts/commands.hpp"
#include "accounts/start.hpp"
#include "accounts/states.hpp"
#include "accounts/status.hpp"
#include "accounts_app.hpp"
#include "commands/dispatcher.hpp"
#include "eventually.hpp"
#include "fake_data_protection.hpp"
#include "fake_http_server.hpp"
#include "headless_app.hpp"
#include "screen/screens.hpp"
#include "settings/store.hpp"
#include "temp_dir.hpp"

namespace tovalo::accounts::chatgpt {
namespace {

using namespace std::chrono_literals;
using testing::Chunk;
using testing::eventually;
using testing::FakeHttpServer;
using testing::HeadlessApp;
using testing::Reply;

// The fixed time the app's clock gives in these tests. Token expiry is set relative to it: kNow +
// 3600 needs no refresh, kNow itself is already due.
constexpr uint64_t kNow = 1'800'000'000;
constexpr char kResponses[] = "/v1/responses";
// Failures of the transfer itself put their reason after this prefix, so tests can match the whole
// message or just its start.
constexpr char kCutOffPrefix[] = "the answer was cut off: ";

// Adds the blank line that closes a server-sent event. The parser under test already acts on a
// data line once its single line feed has come, which the "odd" stream below relies on.
std::string event_line(const Json& event) { return "data: " + event.dump() + "\n\n"; }
std::string delta(const std::string& text) {
  return event_line({{"type", "response.output_text.delta"}, {"delta", text}});
}
// An answer ends in "done" only if this event arrives and the transfer then finishes properly, or
// if the question is stopped. Without either, the final event is an error.
const std::string kCompleted = event_line({{"type", "response.completed"}, {"response", {}}});

// The ending says what the fake server does with the connection after the last chunk. The default
// finishes the response normally, so tests of hangs and broken transfers have to pass another one.
Reply sse(std::vector<Chunk> chunks, Reply::Ending ending = Reply::Ending::complete) {
  Reply r;
  r.headers = {{"Content-Type", "text/event-stream"}};
  r.chunks = std::move(chunks);
  r.ending = ending;
  return r;
}

// Leaves the "screen" key out entirely when no capture is given, rather than sending it as null.
Json user(std::string text, std::optional<std::string> screen = std::nullopt) {
  Json t = {{"role", "user"}, {"text", std::move(text)}};
  if (screen) t["screen"] = *screen;
  return t;
}

class ChatgptAsk : public ::testing::Test {
 protected:
  // Copies the fixture's settings and timeout into the app, so a test that needs other values must
  // change them before calling this. Routes can be set before or after. The ASSERT lines leave
  // only this helper when they fail, not the test that called it.
  void start() {
    auto c = std::make_shared<AccountsContext>();
    c->openai.auth_origin = auth.origin();
    c->openai.api_origin = api.origin();
    c->now_unix = [] { return kNow; };
    c->http.total_timeout = total_timeout;
    // Kept so that a test can still change limits, such as answer_idle_limit, once the app is
    // running.
    context = c;
    auto file = tmp.path() / "accounts.bin";
    host = std::make_unique<HeadlessApp>(
        testing::accounts_test_context("test.tovalo.ask"), [this, file](framework::Builder& b) {
          b.manage(std::make_shared<SettingsStore>(tmp.path() / "settings.json", settings));
          b.manage(screens);
          testing::serve_accounts(b, context, file, protector);
        });
    ASSERT_TRUE(host->built()) << host->build_error();
    ASSERT_TRUE(testing::accounts_in(*host));
    // The page has to be listening before the first question, since the helpers below read answers
    // from the events delivered to it.
    auto listening = host->listen("nubo", "nubo:chatgpt");
    ASSERT_TRUE(listening) << listening.error();
    sign_in({"openid", kPlanUsageScope});
  }

  ChatGpt& state() { return host->app().state<ChatGpt>(); }

  // Writes the tokens straight into the shared state under its mutex, with no OAuth exchange. The
  // expiry lies an hour after the fixed clock, so questions use "at-1" without a refresh. Calling
  // it again replaces the scopes of a running app.
  void sign_in(std::vector<std::string> scopes) {
    std::lock_guard lock(state().mutex);
    auto& s = state().saved;
    s.client_id = "app_1";
    s.refresh_token = "rt-1";
    s.access_token = "at-1";
    s.expires_at = kNow + 3600;
    s.scopes = std::move(scopes);
  }

  // Counts the questions still registered as running. Tests expect 0 once the replies are in,
  // which shows that each way of ending removes its entry.
  size_t in_flight() {
    std::lock_guard lock(state().mutex);
    return state().in_flight.size();
  }

  // Returns at once with a future that becomes ready when the question ends, not when it starts.
  // That lets a test stop a question, or ask another one, while the answer is still streaming.
  std::future<framework::Result<Json>> ask(const std::string& id, Json turns) {
    return host->backend().page_call(*host->backend().find("nubo"), "chatgpt_ask",
                                     {{"id", id}, {"turns", std::move(turns)}});
  }

  // Asks and waits for the reply, which must be null.
  void ask_and_wait(const std::string& id, Json turns = Json::array({user("Hi")})) {
    // A question that fails still replies null, because its error travels in the final event.
    // Callers therefore check final_event() as well.
    auto reply = ask(id, std::move(turns));
    ASSERT_EQ(reply.wait_for(testing::kStateWait), std::future_status::ready) << id;
    auto value = reply.get();
    ASSERT_TRUE(value) << value.error();
    EXPECT_EQ(*value, Json(nullptr));
  }

  // Picks one question's events out of everything the page received and keeps their order. Two
  // questions asked under the same id end up in the same list.
  std::vector<Json> events(const std::string& id) {
    std::vector<Json> out;
    for (auto& e : host->delivered("nubo", "nubo:chatgpt"))
      if (e["id"] == id) out.push_back(std::move(e));
    return out;
  }

  std::vector<std::string> pieces(const std::string& id) {
    std::vector<std::string> out;
    for (const auto& e : events(id))
      if (e["kind"] == "delta") out.push_back(e["text"].get<std::string>());
    return out;
  }

  // The pieces joined: how they are split depends on when they came, a frame's worth in each.
  std::string text(const std::string& id) {
    std::string out;
    for (const auto& piece : pieces(id)) out += piece;
    return out;
  }

  // The question's one final event, after which nothing else came for it.
  Json final_event(const std::string& id) {
    // Any event that isn't a delta counts as final. There must be exactly one, and the last event
    // must not be a delta.
    auto all = events(id);
    std::vector<Json> finals;
    for (const auto& e : all)
      if (e["kind"] != "delta") finals.push_back(e);
    EXPECT_EQ(finals.size(), 1u) << id;
    EXPECT_FALSE(all.empty() || all.back()["kind"] == "delta") << id;
    // With no final event the checks above have already failed. The null value avoids calling
    // back() on an empty vector and makes the caller's comparison fail too.
    return finals.empty() ? Json() : finals.back();
  }

  // usage is true only for a reached plan limit. Ordinary rate limits and other errors carry
  // false.
  Json error_event(const std::string& id, const std::string& message, bool usage) {
    return {{"kind", "error"}, {"id", id}, {"message", message}, {"usage", usage}};
  }

  testing::TempDir tmp;
  FakeHttpServer auth;
  FakeHttpServer api;
  // A fixed model keeps the app from asking for the model list, so a question costs a single API
  // request.
  Settings settings = [] {
    Settings s;
    s.chat_gpt.model = "gpt-test";
    return s;
  }();
  // Read by start(), so it has to be changed before that call.
  std::chrono::milliseconds total_timeout = 60s;
  // Shared with the app, which lets a test add captures after the app has started.
  std::shared_ptr<screen::Screens> screens = std::make_shared<screen::Screens>();
  std::shared_ptr<platform::FakeDataProtection> protector =
      std::make_shared<platform::FakeDataProtection>();
  std::shared_ptr<AccountsContext> context;
  // Declared last so that it is destroyed first: the app is gone before the servers, the context
  // and the temporary directory it uses.
  std::unique_ptr<HeadlessApp> host;
};

TEST_F(ChatgptAsk, PiecesStreamInOrderThenDone) {
  // Comments, event names, CRLF line ends, unknown events and "[DONE]", sent a few bytes at a
  // time so that lines and multi-byte characters are split between reads.
  std::string body = ": keep-alive\n\nevent: response.output_text.delta\r\n" + delta("Hé") +
                     delta(" wörld 🙂") + event_line({{"type", "response.output_text.delta"}}) +
                     event_line({{"type", "response.created"}}) + kCompleted + "data: [DONE]\n\n";
  std::vector<Chunk> chunks;
  // Seven bytes per chunk is shorter than any event here, so the parser has to put lines together
  // across reads. substr() shortens the last chunk by itself.
  for (size_t at = 0; at < body.size(); at += 7) chunks.push_back({body.substr(at, 7), 3ms});
  api.route("POST", kResponses, sse(chunks));
  start();

  ask_and_wait("q1", {user("Hi"), {{"role", "assistant"}, {"text", "Hello"}}, user("Again")});
  // The delta event without a "delta" field, the unknown "response.created" and the "[DONE]" line
  // add nothing to the text.
  EXPECT_EQ(text("q1"), "Hé wörld 🙂");
  for (const auto& piece : pieces("q1")) EXPECT_NE(piece, "");
  EXPECT_EQ(final_event("q1"), (Json{{"kind", "done"}, {"id", "q1"}}));
  EXPECT_EQ(in_flight(), 0u);

  auto requests = api.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& sent = requests[0];
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.target, kResponses);
  EXPECT_EQ(sent.header("Authorization"), "Bearer at-1");
  EXPECT_EQ(sent.header("Content-Type"), "application/json");
  auto request = Json::parse(sent.body);
  // The exact list is compared in body order, so an added, missing or moved key fails the test.
  std::vector<std::string> keys;
  for (const auto& [key, value] : request.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"model", "instructions", "input", "store", "stream"}));
  EXPECT_EQ(request["model"], "gpt-test");
  EXPECT_EQ(request["input"], Json::parse(R"([{"role":"user","content":"Hi"},
      {"role":"assistant","content":"Hello"},{"role":"user","content":"Again"}])"));
  EXPECT_EQ(request["store"], false);
  EXPECT_EQ(request["stream"], true);
}

TEST_F(ChatgptAsk, StopEndsARunningAnswerWithDone) {
  // After "Hello" the server keeps the connection open and silent, so within this test only the
  // stop can end the answer.
  api.route("POST", kResponses, sse({{delta("Hel")}, {delta("lo"), 50ms}}, Reply::Ending::hang));
  start();
  auto reply = ask("q1", {user("Hi")});
  ASSERT_TRUE(eventually([&] { return text("q1") == "Hello"; }));
  EXPECT_EQ(reply.wait_for(0s), std::future_status::timeout);  // still streaming
  EXPECT_EQ(in_flight(), 1u);

  // An id that isn't running changes nothing.
  EXPECT_EQ(host->call("nubo", "chatgpt_stop", {{"id", "other"}}).value(), Json(nullptr));
  EXPECT_EQ(in_flight(), 1u);

  EXPECT_EQ(host->call("nubo", "chatgpt_stop", {{"id", "q1"}}).value(), Json(nullptr));
  ASSERT_EQ(reply.wait_for(testing::kStateWait), std::future_status::ready);
  EXPECT_EQ(reply.get().value(), Json(nullptr));
  EXPECT_EQ(in_flight(), 0u);
  // Stopping keeps the text that had already arrived and reports "done", not an error.
  EXPECT_EQ(text("q1"), "Hello");
  EXPECT_EQ(final_event("q1"), (Json{{"kind", "done"}, {"id", "q1"}}));
  // The transfer is dropped with it, although the server sends nothing more.
  EXPECT_TRUE(eventually([&] { return api.peer_closes() == 1; }));
  EXPECT_EQ(host->call("nubo", "chatgpt_stop", {{"id", "q1"}}).value(), Json(nullptr));

  // Pieces still on their way when the stop comes never follow the final event.
  std::vector<Chunk> flowing = {{delta("a")}};
  // Twenty pieces 20 ms apart keep coming for about 400 ms, so the stop falls in the middle of the
  // flow.
  for (int i = 0; i < 20; ++i) flowing.push_back({delta("more"), 20ms});
  flowing.push_back({kCompleted});
  api.route("POST", kResponses, sse(flowing));
  auto second = ask("q2", {user("Hi")});
  ASSERT_TRUE(eventually([&] { return !pieces("q2").empty(); }));
  EXPECT_EQ(host->call("nubo", "chatgpt_stop", {{"id", "q2"}}).value(), Json(nullptr));
  ASSERT_EQ(second.wait_for(testing::kStateWait), std::future_status::ready);
  auto before = pieces("q2");
  // Longer than the 400 ms the server needs for the rest, so a late piece would have shown up by
  // now.
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(pieces("q2"), before);
  EXPECT_EQ(final_event("q2"), (Json{{"kind", "done"}, {"id", "q2"}}));
}

TEST_F(ChatgptAsk, StopBeforeTheRequestSendsNothing) {
  // The token is due: the question waits for a refresh that is held up.
  std::promise<void> refreshing;
  // Two promises fix the order: refreshing tells the test that the refresh request has arrived,
  // and release holds its answer back. set_value() throws when called twice, so the handler must
  // run only once.
  std::promise<void> release;
  auto released = release.get_future().share();
  auth.route("POST", "/api/accounts/oauth/token", [&](const testing::RecordedRequest&) {
    refreshing.set_value();
    released.wait();
    return Reply::json(200, R"({"access_token":"at-2","expires_in":3600})");
  });
  api.route("POST", kResponses, sse({{delta("x") + kCompleted}}));
  start();
  {
    // Must come after start(), whose sign_in() sets an expiry an hour ahead.
    std::lock_guard lock(state().mutex);
    state().saved.expires_at = kNow;
  }
  auto reply = ask("q1", {user("Hi")});
  // Only now is the question known to be waiting for its token, which is the moment the stop has
  // to hit.
  refreshing.get_future().wait();
  EXPECT_EQ(host->call("nubo", "chatgpt_stop", {{"id", "q1"}}).value(), Json(nullptr));
  ASSERT_EQ(reply.wait_for(testing::kStateWait), std::future_status::ready);
  // Checked before the release, so the stop is shown to end the question without waiting for the
  // refresh.
  EXPECT_EQ(final_event("q1"), (Json{{"kind", "done"}, {"id", "q1"}}));
  release.set_value();
  // The refresh still finishes for the account; the question never goes out.
  EXPECT_TRUE(eventually([&] {
    std::lock_guard lock(state().mutex);
    return state().saved.access_token == "at-2";
  }));
  // Gives a wrongly sent question time to reach the server. The route exists, so it would be
  // counted.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(api.hits("POST", kResponses), 0u);
}

// Twenty thousand one-letter pieces, as fast as the server can send them: the pages get the
// whole text in a few events a frame apart, not one event per piece.
TEST_F(ChatgptAsk, AFloodOfTinyPiecesReachesThePagesJoined) {
  std::string flood, expected;
  for (int i = 0; i < 20000; ++i) {
    std::string letter(1, static_cast<char>('a' + i % 26));
    flood += delta(letter);
    expected += letter;
  }
  std::vector<Chunk> chunks;
  // Each event is 57 bytes, so the flood is 1,140,000 bytes in 18 chunks. The chunk borders fall
  // inside events.
  for (size_t at = 0; at < flood.size(); at += 64 * 1024)
    chunks.push_back({flood.substr(at, 64 * 1024)});
  chunks.push_back({kCompleted});
  api.route("POST", kResponses, sse(chunks));
  start();
  ask_and_wait("flood");
  EXPECT_EQ(text("flood"), expected);
  // A loose bound, since the number of joined events depends on timing. One event per letter would
  // give 20,000.
  EXPECT_LT(pieces("flood").size(), 1000u);
  EXPECT_EQ(final_event("flood"), (Json{{"kind", "done"}, {"id", "flood"}}));
}

TEST_F(ChatgptAsk, ASecondAskUnderTheSameIdEndsTheFirst) {
  // The first request gets the answer that hangs, later ones get the answer that completes.
  std::atomic<int> calls{0};
  api.route("POST", kResponses, [&](const testing::RecordedRequest&) {
    if (calls++ == 0) return sse({{delta("one")}}, Reply::Ending::hang);
    return sse({{delta("two"), 100ms}, {kCompleted}});
  });
  start();
  auto first = ask("q", {user("Hi")});
  // Makes sure the first question has taken the hanging answer. Otherwise the second request could
  // arrive first and get it.
  ASSERT_TRUE(eventually([&] { return pieces("q").size() == 1; }));
  auto second = ask("q", {user("Hi again")});
  ASSERT_EQ(first.wait_for(testing::kStateWait), std::future_status::ready);
  EXPECT_EQ(first.get().value(), Json(nullptr));
  ASSERT_EQ(second.wait_for(testing::kStateWait), std::future_status::ready);
  EXPECT_EQ(second.get().value(), Json(nullptr));

  // The later question keeps running after the first ended, and ends on its own.
  EXPECT_EQ(text("q"), "onetwo");
  // Counted by hand because final_event() expects a single final event, while two questions share
  // this id.
  size_t done = 0;
  for (const auto& e : events("q")) done += e["kind"] == "done";
  EXPECT_EQ(done, 2u);
  // The first question's transfer is closed from the app's side, as its server never ends it.
  EXPECT_TRUE(eventually([&] { return api.peer_closes() == 1; }));
  EXPECT_EQ(in_flight(), 0u);
}

TEST_F(ChatgptAsk, QuestionsAtTheSameTimeEachEndOnce) {
  api.route("POST", kResponses,
            sse({{delta("a")}, {delta("b"), 30ms}, {delta("c"), 30ms}, {kCompleted, 30ms}}));
  start();
  std::vector<std::future<framework::Result<Json>>> replies;
  for (int i = 0; i < 12; ++i) replies.push_back(ask("q" + std::to_string(i), {user("Hi")}));
  // Every other one is stopped, at a different moment of its run.
  for (int i = 0; i < 12; i += 2) {
    // The sleeps add up: the stops come at roughly 0, 16, 48, 96, 160 and 240 ms, while an answer
    // takes about 90 ms. The late ones hit questions that have normally finished, and these must
    // not get a second final event.
    std::this_thread::sleep_for(std::chrono::milliseconds(8 * i));
    EXPECT_EQ(host->call("nubo", "chatgpt_stop", {{"id", "q" + std::to_string(i)}}).value(),
              Json(nullptr));
  }
  for (auto& reply : replies) {
    ASSERT_EQ(reply.wait_for(testing::kStateWait), std::future_status::ready);
    EXPECT_EQ(reply.get().value(), Json(nullptr));
  }
  for (int i = 0; i < 12; ++i) {
    auto id = "q" + std::to_string(i);
    EXPECT_EQ(final_event(id), (Json{{"kind", "done"}, {"id", id}})) << id;
    // A stopped question may hold any part of "abc", so only those left alone have a known text.
    if (i % 2) {
      EXPECT_EQ(text(id), "abc") << id;
    }
  }
  EXPECT_EQ(in_flight(), 0u);
}

TEST_F(ChatgptAsk, RequestCarriesTheStoredCaptureAndTheFirstModel) {
  // Without a chosen model the app fetches the list and takes its first entry. This has to be
  // reset before start() hands the settings over.
  settings.chat_gpt.model.reset();
  api.route("GET", "/v1/models",
            Reply::json(200, R"({"models":[{"slug":"m-first"},{"slug":"m-second"}]})"));
  api.route("POST", kResponses, sse({{kCompleted}}));
  start();
  screens->add_capture({"screen-1", "data:image/jpeg;base64,AAEC"});

  // One turn for each rule: a user turn gets its stored capture as an image, an assistant turn's
  // capture is ignored, a turn of nothing but white space is dropped, a role other than exactly
  // "assistant" is sent as "user", and an unknown capture leaves plain text.
  ask_and_wait("q1", {user("What is this?", "screen-1"),
                      {{"role", "assistant"}, {"text", "A window."}, {"screen", "screen-1"}},
                      user(" \u3000\n "),
                      {{"role", "Assistant"}, {"text", "upper"}},
                      user("And this?", "screen-9")});
  EXPECT_EQ(final_event("q1"), (Json{{"kind", "done"}, {"id", "q1"}}));
  ASSERT_EQ(api.hits("POST", kResponses), 1u);
  auto requests = api.requests();
  // The model list is requested first, so the question itself is requests[1].
  EXPECT_EQ(requests[0].target, "/v1/models");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer at-1");
  auto sent = Json::parse(requests[1].body);
  EXPECT_EQ(sent["model"], "m-first");
  EXPECT_EQ(sent["input"], Json::parse(R"([
    {"role":"user","content":[{"type":"input_text","text":"What is this?"},
                              {"type":"input_image","image_url":"data:image/jpeg;base64,AAEC"}]},
    {"role":"assistant","content":"A window."},
    {"role":"user","content":"upper"},
    {"role":"user","content":"And this?"}])"));
  auto instructions = sent["instructions"].get<std::string>();
  // The instructions must be substantial and on one line. Their wording isn't fixed here.
  EXPECT_GT(instructions.size(), 500u);
  EXPECT_EQ(instructions.find('\n'), std::string::npos);

  // A conversation of blank turns still goes out, with nothing in it.
  ask_and_wait("q2", {user(""), user("\t")});
  EXPECT_EQ(Json::parse(api.requests().back().body)["input"], Json::array());

  // Without any model on offer no question is sent.
  api.route("GET", "/v1/models", Reply::json(200, R"({"data":[]})"));
  // The list is fetched again for this question: a model remembered from q1 would have let it go
  // out.
  ask_and_wait("q3");
  EXPECT_EQ(final_event("q3"), error_event("q3", kNoModels, false));
  // The two are q1 and q2.
  EXPECT_EQ(api.hits("POST", kResponses), 2u);
}

TEST_F(ChatgptAsk, RefusalsAreMapped) {
  start();
  // Each row is an HTTP refusal and the exact message shown for it. A detail from the server is
  // used where there is one, with a general text otherwise. Of the two 429 rows only the one with
  // the plan limit's code sets usage, so the code decides and not the status.
  struct Row {
    int status;
    std::string body;
    std::string message;
    bool usage;
  } rows[] = {
      {403, R"({"detail":"Not on this plan"})", "ChatGPT refused the request: Not on this plan",
       false},
      {403, "{}", "ChatGPT refused the request", false},
      {429, R"({"error":{"message":"Slow down","code":"rate_limit_exceeded"}})", "Slow down",
       false},
      {429, R"({"error":{"code":"subscription_sharing_usage_limit_exceeded","message":"m"}})",
       "You've reached your ChatGPT plan's usage limit. Check Usage in ChatGPT settings.", true},
      {503, "<html>down</html>", "ChatGPT is unavailable right now. Try again in a little while.",
       false},
      {500, "<html>oops</html>", "ChatGPT couldn't answer. Try again.", false},
      {401, R"({"error":{"message":"bad token"}})",
       "ChatGPT didn't accept this sign-in. Try signing in again in Settings.", false},
  };
  int n = 0;
  for (const auto& row : rows) {
    auto id = "q" + std::to_string(++n);
    // Replaces the route of the previous row. The new id keeps the rows' events apart in the one
    // running app.
    api.route("POST", kResponses, Reply::json(row.status, row.body));
    ask_and_wait(id);
    // Compares the whole list, so a refusal must produce its error event and no pieces.
    EXPECT_EQ(events(id), (std::vector<Json>{error_event(id, row.message, row.usage)})) << id;
  }
  EXPECT_EQ(in_flight(), 0u);
  // A refused sign-in at the API drops nothing: the tokens stay and the account shows no error.
  std::lock_guard lock(state().mutex);
  EXPECT_EQ(state().saved.access_token, "at-1");
  EXPECT_EQ(state().error, std::nullopt);
}

TEST_F(ChatgptAsk, StreamEndingsAndFailures) {
  start();
  const std::vector<std::string> a = {"a"};
  // The first two rows end normally but without a usable completed event: in the second its line
  // has no line feed, so it never counts. In the next two the completed event arrives, yet the
  // transfer is then reset or cut, and that still makes an error. "response.incomplete" ends the
  // answer at once, so the delta after it isn't delivered.
  struct Row {
    Reply reply;
    std::string message;  // a prefix when it ends with ": "
    bool usage;
    std::vector<std::string> pieces;
  } rows[] = {
      {sse({{delta("a")}}), kCutOff, false, a},
      {sse({{delta("a") + "data: {\"type\":\"response.completed\"}"}}), kCutOff, false, a},
      {sse({{delta("a") + kCompleted}, {": bye\n", 200ms}}, Reply::Ending::reset), kCutOffPrefix,
       false, a},
      {sse({{delta("a") + kCompleted}}, Reply::Ending::cut), kCutOffPrefix, false, a},
      {sse({{event_line({{"type", "response.incomplete"}}) + delta("never")}}),
       kStoppedEarly,
       false,
       {}},
      {sse({{event_line({{"type", "response.failed"}, {"response", {}}})}}),
       "ChatGPT couldn't answer. Try again.",
       false,
       {}},
      {sse({{event_line({{"type", "error"},
                         {"code", "subscription_sharing_usage_limit_exceeded"},
                         {"message", "limit"}})}}),
       "You've reached your ChatGPT plan's usage limit. Check Usage in ChatGPT settings.",
       true,
       {}},
  };
  int n = 0;
  for (const auto& row : rows) {
    auto id = "q" + std::to_string(++n);
    api.route("POST", kResponses, row.reply);
    ask_and_wait(id);
    auto end = final_event(id);
    ASSERT_EQ(end["kind"], "error") << id;
    auto message = end["message"].get<std::string>();
    // Transfer errors end in a reason that this test leaves open, so just their prefix is
    // compared.
    if (row.message.ends_with(": ")) {
      EXPECT_TRUE(message.starts_with(row.message)) << id << ": " << message;
    } else {
      EXPECT_EQ(message, row.message) << id;
    }
    EXPECT_EQ(end["usage"], row.usage) << id;
    EXPECT_EQ(pieces(id), row.pieces) << id;  // at most one piece each: nothing to join
  }
  EXPECT_EQ(in_flight(), 0u);
}

TEST_F(ChatgptAsk, HostileStreamsEndCleanly) {
  start();
  // A 100 MB answer: mostly comment lines, a piece in each megabyte.
  const size_t mb = 1u << 20;
  // Comment lines carry no text but still count towards the size limit, which is what ends this
  // answer.
  std::string megabyte = delta("x") + ": " + std::string(mb, 'y') + "\n";
  api.route("POST", kResponses, sse({{megabyte, 0ms, 100}, {kCompleted}}));
  ask_and_wait("big");
  EXPECT_EQ(
      final_event("big"),
      error_event("big", std::string(kCutOffPrefix) + "the answer is larger than 64 MB", false));
  // A repeat is 1,048,636 bytes, so 64 of them make 67,112,704, just over 64 times 1,048,576. At
  // most 64 pieces can therefore arrive before the limit.
  EXPECT_LE(pieces("big").size(), 64u);

  // One event of 10 MB, sent in pieces without a line feed until its end.
  api.route("POST", kResponses,
            sse({{"data: {\"type\":\"response.output_text.delta\",\"delta\":\""},
                 {std::string(64u << 10, 'z'), 0ms, 160},
                 {"\"}\n\n" + kCompleted}}));
  // 160 chunks of 64 KiB make a single line of 10 MiB. The limit is hit before its line feed
  // comes, so neither this piece nor the completed event after it is used.
  ask_and_wait("wide");
  EXPECT_EQ(
      final_event("wide"),
      error_event("wide", std::string(kCutOffPrefix) + "an event is larger than 8 MB", false));
  EXPECT_TRUE(pieces("wide").empty());

  // NUL bytes, ill-formed UTF-8 and an event type nobody knows.
  constexpr char kNuls[] = "data: \0\0{\"type\0\n";
  // The data lines here have no blank line between them, and each is still read as its own event.
  // The line with raw NUL bytes isn't valid JSON and is skipped without ending the answer. Its
  // length comes from sizeof, as a plain C string would stop at the first NUL.
  std::string odd = "data: {\"type\":\"response.output_text.delta\",\"delta\":\"a\\u0000b\"}\n" +
                    std::string(kNuls, sizeof kNuls - 1) +
                    "data: {\"type\":\"response.output_text.delta\",\"delta\":\"c\xff\xc3(d\"}\n" +
                    event_line({{"type", "response.mystery"}, {"delta", "no"}}) + kCompleted;
  api.route("POST", kResponses, sse({{odd}}));
  ask_and_wait("odd");
  // Each of the two bad bytes becomes one U+FFFD, and the "(" after the second survives. The
  // explicit length 3 keeps the NUL in the expected text.
  EXPECT_EQ(text("odd"), std::string("a\0b", 3) + "c\uFFFD\uFFFD(d");
  EXPECT_EQ(final_event("odd"), (Json{{"kind", "done"}, {"id", "odd"}}));
  EXPECT_EQ(in_flight(), 0u);
}

TEST_F(ChatgptAsk, AnAnswerIsCutOffOnlyOnceItStopsComing) {
  total_timeout = 500ms;  // what short requests get; a long answer outlasts it
  start();
  // Long enough that a loaded machine under ThreadSanitizer gets the first piece through.
  context->answer_idle_limit = 3s;
  std::vector<Chunk> long_answer;
  // Six pieces 300 ms apart take 1.8 s. That is well past the 500 ms total but never near 3 s of
  // silence, so only the idle limit may apply to answers.
  for (int i = 0; i < 6; ++i) long_answer.push_back({delta(std::to_string(i)), 300ms});
  long_answer.push_back({kCompleted});
  api.route("POST", kResponses, sse(long_answer));
  ask_and_wait("long");
  // The gaps are much longer than a frame, so the pieces arrive one by one and aren't joined.
  EXPECT_EQ(pieces("long"), (std::vector<std::string>{"0", "1", "2", "3", "4", "5"}));
  EXPECT_EQ(final_event("long"), (Json{{"kind", "done"}, {"id", "long"}}));

  // After one piece the server goes silent with the connection open, so the idle limit has to end
  // the answer. The piece already delivered stays.
  api.route("POST", kResponses, sse({{delta("a")}}, Reply::Ending::hang));
  ask_and_wait("q1");
  EXPECT_EQ(pieces("q1"), (std::vector<std::string>{"a"}));
  auto end = final_event("q1");
  EXPECT_EQ(end["message"], std::string(kCutOffPrefix) + "nothing came for 3 s") << end;
  EXPECT_EQ(in_flight(), 0u);
  api.release();
}

TEST_F(ChatgptAsk, NoRequestWithoutPlanUsageOrSignIn) {
  // The route would answer properly, so a question that slipped through would end in "done" and be
  // counted below.
  api.route("POST", kResponses, sse({{kCompleted}}));
  start();
  // Signed in with a valid token, but without the plan usage scope that start() had granted.
  sign_in({"openid", "email"});
  ask_and_wait("q1");
  EXPECT_EQ(final_event("q1"), error_event("q1", kNoPlanUsage, false));

  chatgpt_disconnect(host->app());
  ask_and_wait("q2");
  EXPECT_EQ(final_event("q2"), error_event("q2", kNotSignedIn, false));
  // Counts requests of any kind at the API, not just questions.
  EXPECT_EQ(api.requests().size(), 0u);
  EXPECT_EQ(in_flight(), 0u);
}

TEST_F(ChatgptAsk, UnreadableTurnsAreRefusedBeforeAnythingRuns) {
  start();
  // The turn has a role but no text. Unlike a failed answer, this fails the command's own reply
  // and sends no event at all.
  auto reply = ask("q1", {{{"role", "user"}}});
  ASSERT_EQ(reply.wait_for(testing::kStateWait), std::future_status::ready);
  EXPECT_FALSE(reply.get());
  EXPECT_TRUE(events("q1").empty());
  EXPECT_EQ(in_flight(), 0u);
  EXPECT_EQ(api.requests().size(), 0u);
}

}  // namespace
}  // namespace tovalo::accounts::chatgpt
