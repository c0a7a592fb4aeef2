// The broker's listener on 127.0.0.1 with real peers: curl and a plain socket client.

#include "broker/server.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <fstream>
#include <future>
#include <map>

#include "app/runtime.hpp"
#include "broker/hook_input.hpp"
#include "broker_peer.hpp"
#include "eventually.hpp"
#include "temp_dir.hpp"

namespace tovalo::broker {
namespace {

using namespace test_support;
using tovalo::testing::TempDir;

const std::string kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
constexpr char kAllow[] =
    R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"allow"}}})";

std::string hook_body(const std::string& command) {
  Json body = {
      {"session_id", "s1"},
      {"hook_event_name", "PermissionRequest"},
      {"tool_name", "Bash"},
      {"tool_input", {{"command", command}, {"description", "d"}}},
      {"cwd", "/home/u/project"},
      {"permission_suggestions",
       Json::array({{{"type", "setMode"}, {"mode", "acceptEdits"}, {"behavior", "allow"}},
                    {{"type", "addRules"},
                     {"rules", Json::array({{{"toolName", "Bash"}, {"ruleContent", command}}})},
                     {"behavior", "allow"},
                     {"destination", "localSettings"}}})}};
  return body.dump();
}

class BrokerServerTest : public ::testing::Test {
 protected:
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  std::shared_ptr<Broker> broker = std::make_shared<Broker>(kToken);
  std::shared_ptr<BrokerServer> server;
  uint16_t port = 0;
  TempDir tmp;

  static ServerOptions options() {
    ServerOptions o;
    o.port = 0;
    o.withdraw_after = std::chrono::seconds(60);
    o.read_deadline = std::chrono::seconds(5);
    o.drain_time = std::chrono::milliseconds(200);
    return o;
  }

  void start(ServerOptions o = options()) {
    auto bound =
        BrokerServer::bind(Runtime::get().executor(), broker, Recorder::events(recorder), o);
    ASSERT_TRUE(bound) << bound.error();
    server = *bound;
    port = server->port();
    server->start();
  }
  void TearDown() override {
    if (server) server->stop();
  }

  std::string host() const { return "Host: 127.0.0.1:" + std::to_string(port) + "\r\n"; }
  std::string url(const char* path) const {
    return "http://127.0.0.1:" + std::to_string(port) + path;
  }
  // The request line, Host and the token, without the end of the head.
  std::string permission_head() const {
    return "POST /claude/permission HTTP/1.1\r\n" + host() + "Authorization: Bearer " + kToken +
           "\r\n";
  }
  std::string permission_request(const std::string& body, const std::string& extra = "") const {
    return "POST /claude/permission HTTP/1.1\r\n" + host() + "Authorization: Bearer " + kToken +
           "\r\n" + extra + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }
  std::string body_file(const std::string& body) {
    static int n = 0;
    auto path = tmp.path() / ("body" + std::to_string(n++) + ".json");
    std::ofstream(path, std::ios::binary) << body;
    return path.string();
  }
  // A hook POST through curl, which waits for the answer.
  std::future<std::string> curl_permission(const std::string& body, const std::string& extra = "") {
    std::string args =
        "-H 'Expect:' -H 'Content-Type: application/json' -H 'Authorization: Bearer " + kToken +
        "' " + extra + " --data-binary @" + body_file(body) + " " + url("/claude/permission");
    return std::async(std::launch::async, [args] { return curl(args); });
  }
  std::string exchange(const std::string& request) {
    Connection c(port);
    EXPECT_TRUE(c.connected());
    c.send(request);
    return c.read_all();
  }
};

TEST_F(BrokerServerTest, HealthAnswersCurl) {
  start();
  const std::string ok = response(200, "OK", "text/plain", "ok");
  EXPECT_EQ(curl(url("/health")), ok);
  EXPECT_EQ(curl("-H 'Authorization: Bearer x' " + url("/health")), ok);
  EXPECT_EQ(curl("-H 'Host: localhost:" + std::to_string(port) + "' " + url("/health")), ok);
  const std::string forbidden = response(403, "Forbidden", "text/plain", "forbidden");
  EXPECT_EQ(curl("-H 'Origin: http://evil.example' " + url("/health")), forbidden);
  EXPECT_EQ(curl("-H 'Host: evil.example:" + std::to_string(port) + "' " + url("/health")),
            forbidden);
  EXPECT_EQ(curl("-H 'Host:' " + url("/health")), forbidden);
  EXPECT_EQ(curl(url("/health?x=1")), response(404, "Not Found", "text/plain", "not found"));
}

TEST_F(BrokerServerTest, RefusalsLeaveNothingBehind) {
  start();
  const std::string good = hook_body("ls");
  auto bad_json = [](const std::string& body) {
    return response(400, "Bad Request", "text/plain", parse_hook_input(body).error());
  };
  const std::string bad_token = response(401, "Unauthorized", "text/plain", "bad token");
  const std::string forbidden = response(403, "Forbidden", "text/plain", "forbidden");
  auto bad = [](const char* text) { return response(400, "Bad Request", "text/plain", text); };
  std::string many_headers = "GET /health HTTP/1.1\r\n" + host();
  for (int i = 0; i < 64; ++i) many_headers += "X-" + std::to_string(i) + ": v\r\n";

  const struct {
    const char* name;
    std::string request;
    std::string want;
    bool rejected;
  } kCases[] = {
      {"no token",
       "POST /claude/permission HTTP/1.1\r\n" + host() +
           "Content-Length: " + std::to_string(good.size()) + "\r\n\r\n" + good,
       bad_token, true},
      {"wrong token",
       "POST /claude/permission HTTP/1.1\r\n" + host() + "Authorization: Bearer " +
           std::string(64, 'f') + "\r\nContent-Length: 2\r\n\r\n{}",
       bad_token, true},
      {"lower-case scheme",
       "POST /claude/permission HTTP/1.1\r\n" + host() + "Authorization: bearer " + kToken +
           "\r\n\r\n",
       bad_token, true},
      {"token one longer",
       "POST /claude/permission HTTP/1.1\r\n" + host() + "Authorization: Bearer " + kToken +
           "0\r\n\r\n",
       bad_token, true},
      {"foreign Host with the token",
       "POST /claude/permission HTTP/1.1\r\nHost: evil.example:" + std::to_string(port) +
           "\r\nAuthorization: Bearer " + kToken + "\r\n\r\n",
       forbidden, false},
      {"a browser's Origin", permission_request(good, "Origin: null\r\n"), forbidden, false},
      {"no headers at all", "GET /health HTTP/1.1\r\n\r\n", forbidden, false},
      {"GET of the permission path", "GET /claude/permission HTTP/1.1\r\n" + host() + "\r\n",
       response(404, "Not Found", "text/plain", "not found"), false},
      {"malformed JSON", permission_request("{\"tool_name\":"), bad_json("{\"tool_name\":"), false},
      {"a byte-order mark", permission_request("\xEF\xBB\xBF{\"tool_name\":\"Bash\"}"),
       bad("unexpected byte-order mark at line 1 column 1"), false},
      {"no tool name", permission_request("{}"),
       bad("missing field `tool_name` at line 1 column 2"), false},
      {"bad content-length", permission_head() + "Content-Length: 12a\r\n\r\n",
       bad("bad content-length"), false},
      {"body too large", permission_head() + "Content-Length: 8388609\r\n\r\n",
       bad("body too large"), false},
      {"65 header lines", many_headers + "\r\n", bad("too many headers"), false},
      {"an endless head", "GET /health HTTP/1.1\r\nX: " + std::string(20000, 'a'),
       bad("headers too large"), false},
      {"a bad chunk", permission_head() + "Transfer-Encoding: chunked\r\n\r\nzz\r\n",
       bad("bad chunk size"), false},
      {"an endless chunk line",
       permission_head() + "Transfer-Encoding: chunked\r\n\r\n1;" + std::string(5000, 'x'),
       bad("chunk header too large"), false},
      {"a malformed head", "GET /health HTTP/1.1\r\nBad Name: x\r\n\r\n",
       bad("invalid header name"), false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(exchange(c.request), c.want);
  }
  // Four rejections within the minute: the first one's notice only.
  auto seen = recorder->notices();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, "Claude hook rejected");
  EXPECT_EQ(seen[0].second, "Token mismatch. Reinstall the hook from the Tovalo tray menu.");
  EXPECT_TRUE(recorder->permissions().empty());
  EXPECT_EQ(broker->pending_count(), 0u);
}

TEST_F(BrokerServerTest, ClientThatStopsMidRequest) {
  auto o = options();
  o.read_deadline = std::chrono::milliseconds(300);
  start(o);
  {
    Connection c(port);
    c.send("GET /health HTTP/1.1\r\nHo");
    c.half_close();
    EXPECT_EQ(c.read_all(),
              response(400, "Bad Request", "text/plain", "connection closed mid-request"));
  }
  // A client that goes quiet is cut off at the read deadline, head or body.
  for (std::string partial : {std::string("POST /claude/permission HTTP/1.1\r\nHost: 127.0.0.1"),
                              permission_head() + "Content-Length: 10\r\n\r\n{\"t"}) {
    Connection c(port);
    c.send(partial);
    EXPECT_EQ(c.read_all(), response(400, "Bad Request", "text/plain", "request timed out"));
  }
}

TEST_F(BrokerServerTest, EachDecisionReachesItsWaitingHook) {
  start();
  const std::map<std::string, std::pair<PermissionDecision, std::string>> kDecisions = {
      {"allow", {PermissionDecision::allow, response(200, "OK", "application/json", kAllow)}},
      {"deny",
       {PermissionDecision::deny,
        response(
            200, "OK", "application/json",
            R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"deny","message":"The user denied this in Tovalo. Don't try to work around it; if you can't continue without it, stop and explain why."}}})")}},
      {"ask", {PermissionDecision::ask, response(200, "OK", "text/plain", "")}},
      {"always_allow",
       {PermissionDecision::always_allow,
        response(
            200, "OK", "application/json",
            R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"allow","updatedPermissions":[{"type":"addRules","rules":[{"toolName":"Bash","ruleContent":"always_allow"}],"behavior":"allow","destination":"localSettings","directories":[]}]}}})")}},
  };
  // All four wait at once; deny goes through curl's chunked upload.
  std::map<std::string, std::future<std::string>> hooks;
  for (const auto& [command, decision] : kDecisions)
    hooks[command] = curl_permission(hook_body(command),
                                     command == "deny" ? "-H 'Transfer-Encoding: chunked'" : "");
  ASSERT_TRUE(recorder->wait_permissions(4));
  EXPECT_EQ(broker->pending_count(), 4u);

  std::set<std::string> ids;
  size_t left = 4;
  for (const auto& pending : recorder->permissions()) {
    SCOPED_TRACE(pending.command);
    ids.insert(pending.id);
    EXPECT_TRUE(pending.id.starts_with("claude-"));
    EXPECT_EQ(pending.tool, "Bash");
    EXPECT_EQ(pending.cwd, "/home/u/project");
    ASSERT_TRUE(pending.permission_suggestions);
    EXPECT_EQ(pending.permission_suggestions->size(), 2u);
    const auto& [decision, want] = kDecisions.at(pending.command);
    EXPECT_TRUE(broker->resolve_request(pending.id, decision));
    EXPECT_EQ(hooks[pending.command].get(), want);
    EXPECT_EQ(broker->pending_count(), --left);  // the others keep waiting
    EXPECT_FALSE(broker->resolve_request(pending.id, PermissionDecision::allow));
  }
  EXPECT_EQ(ids.size(), 4u);
  EXPECT_TRUE(recorder->cancels().empty());
}

TEST_F(BrokerServerTest, UnansweredRequestIsWithdrawnAtTheTimeout) {
  auto o = options();
  o.withdraw_after = std::chrono::milliseconds(300);
  start(o);
  auto hook = curl_permission(R"({"tool_name":"Read","tool_input":{"file_path":"/etc/hosts"}})");
  EXPECT_EQ(hook.get(), response(200, "OK", "text/plain", ""));
  ASSERT_TRUE(recorder->wait_cancels(1));
  auto permissions = recorder->permissions();
  ASSERT_EQ(permissions.size(), 1u);
  EXPECT_EQ(permissions[0].command, "/etc/hosts");
  EXPECT_FALSE(permissions[0].permission_suggestions);
  EXPECT_EQ(recorder->cancels(), std::vector<std::string>{permissions[0].id});
  EXPECT_EQ(broker->pending_count(), 0u);
  EXPECT_FALSE(broker->resolve_request(permissions[0].id, PermissionDecision::allow));
}

TEST_F(BrokerServerTest, HangUpWithdrawsAtOnce) {
  start();  // withdrawal after 60 s: only the hang-up can end these waits in time
  for (bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset" : "close");
    size_t n = recorder->permissions().size() + 1;
    Connection c(port);
    c.send(permission_request(hook_body("sleep 1")));
    ASSERT_TRUE(recorder->wait_permissions(n));
    std::string id = recorder->permissions().back().id;
    c.close(reset);
    ASSERT_TRUE(recorder->wait_cancels(n));
    EXPECT_EQ(recorder->cancels().back(), id);
    EXPECT_EQ(broker->pending_count(), 0u);
    EXPECT_FALSE(broker->resolve_request(id, PermissionDecision::allow));
  }
}

TEST_F(BrokerServerTest, BytesWhileWaitingDoNotEndTheWait) {
  start();
  Connection c(port);
  c.send(permission_request(hook_body("ls")));
  ASSERT_TRUE(recorder->wait_permissions(1));
  c.send(std::string(5000, 'z'));
  c.send("more\r\n\r\n");
  std::this_thread::sleep_for(100ms);  // let the broker read them; nothing may change
  EXPECT_EQ(broker->pending_count(), 1u);
  ASSERT_TRUE(broker->resolve_request(recorder->permissions()[0].id, PermissionDecision::allow));
  EXPECT_EQ(c.read_all(), response(200, "OK", "application/json", kAllow));
  EXPECT_TRUE(recorder->cancels().empty());
}

// What the CLI does after a "Yes" in its own dialog: the hook's connection stays open, and the
// tool's completion hook names the same session, tool and input.
TEST_F(BrokerServerTest, ToolDoneWithdrawsTheRequestAnsweredInTheTerminal) {
  start();
  auto post = [&](const char* path, const std::string& body) {
    return "POST " + std::string(path) + " HTTP/1.1\r\n" + host() + "Authorization: Bearer " +
           kToken + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  auto done_body = [](const char* session, const Json& input, const char* event) {
    return Json{
        {"session_id", session}, {"hook_event_name", event},           {"tool_name", "Bash"},
        {"tool_input", input},   {"tool_response", {{"stdout", "x"}}}, {"tool_use_id", "toolu_1"}}
        .dump();
  };
  Connection first(port), second(port);
  first.send(permission_request(hook_body("make")));
  second.send(permission_request(hook_body("make test")));
  ASSERT_TRUE(recorder->wait_permissions(2));
  auto ids = recorder->permissions();
  const std::string empty_object = response(200, "OK", "application/json", "{}");

  // Another session, another input or a near miss withdraws nothing, and is still answered.
  for (const auto& miss :
       {done_body("s2", {{"command", "make"}, {"description", "d"}}, "PostToolUse"),
        done_body("s1", {{"command", "make"}}, "PostToolUse"),
        done_body("s1", {{"command", "make"}, {"description", "d"}, {"x", 1}}, "PostToolUse"),
        Json{{"tool_name", "Bash"}, {"tool_input", {{"command", "make"}, {"description", "d"}}}}
            .dump()}) {
    EXPECT_EQ(exchange(post("/claude/tool-done", miss)), empty_object);
  }
  EXPECT_EQ(broker->pending_count(), 2u);
  EXPECT_TRUE(recorder->cancels().empty());

  // The same call, its members in another order: the card goes, and the open hook gets the
  // no-decision reply.
  EXPECT_EQ(exchange(post("/claude/tool-done",
                          done_body("s1", {{"description", "d"}, {"command", "make"}},
                                    "PostToolUseFailure"))),
            empty_object);
  ASSERT_TRUE(recorder->wait_cancels(1));
  std::string make_id = ids[0].command == "make" ? ids[0].id : ids[1].id;
  EXPECT_EQ(recorder->cancels(), std::vector<std::string>{make_id});
  EXPECT_EQ(first.read_all(), response(200, "OK", "text/plain", ""));
  EXPECT_EQ(broker->pending_count(), 1u);
  EXPECT_FALSE(broker->resolve_request(make_id, PermissionDecision::allow));

  // The route keeps the guard and the token check.
  EXPECT_EQ(exchange(post("/claude/tool-done", "{")).substr(0, 24), "HTTP/1.1 400 Bad Request");
  EXPECT_EQ(
      exchange("POST /claude/tool-done HTTP/1.1\r\n" + host() + "Content-Length: 2\r\n\r\n{}"),
      response(401, "Unauthorized", "text/plain", "bad token"));
  EXPECT_EQ(exchange("GET /claude/tool-done HTTP/1.1\r\n" + host() + "\r\n"),
            response(404, "Not Found", "text/plain", "not found"));
  EXPECT_EQ(broker->pending_count(), 1u);
}

// A tool_input of 150,000 members, built as text: each member used to be placed by a search of
// all the members before it, which took minutes. The card comes, and the completion hook with
// the members in reverse order still finds its request.
TEST_F(BrokerServerTest, ToolInputWithManyMembers) {
  auto o = options();
  o.read_deadline = 60s;  // 2.6 MB through a sanitizer build
  start(o);
  constexpr int kMembers = 150000;
  auto input = [&](bool reversed) {
    std::string text = "{";
    for (int i = 0; i < kMembers; ++i) {
      int k = reversed ? kMembers - 1 - i : i;
      text += "\"k" + std::to_string(k) + "\":" + std::to_string(k) + ",";
    }
    return text + "\"command\":\"make\"}";
  };
  auto body = [&](const char* event, bool reversed) {
    return R"({"session_id":"s1","hook_event_name":")" + std::string(event) +
           R"(","tool_name":"Bash","cwd":"/p","tool_input":)" + input(reversed) + "}";
  };
  const std::string request = permission_request(body("PermissionRequest", false));
  Connection hook(port);
  hook.send(request);
  ASSERT_TRUE(recorder->wait_permissions(1, 60s)) << hook.read_all(100ms);
  EXPECT_EQ(recorder->permissions()[0].command, "make");

  const std::string done = body("PostToolUse", true);
  Connection completion(port);
  completion.send("POST /claude/tool-done HTTP/1.1\r\n" + host() + "Authorization: Bearer " +
                  kToken + "\r\nContent-Length: " + std::to_string(done.size()) + "\r\n\r\n" +
                  done);
  EXPECT_EQ(completion.read_all(60s), response(200, "OK", "application/json", "{}"));
  ASSERT_TRUE(recorder->wait_cancels(1, 60s));
  EXPECT_EQ(hook.read_all(), response(200, "OK", "text/plain", ""));
}

// The guard, the route and the token are judged on the head: a head that announces 8 MiB and
// sends little or nothing of it gets its answer at once, not at the read deadline.
TEST_F(BrokerServerTest, RefusedOnTheHeadBeforeTheBody) {
  start();
  const std::string announce = "Content-Length: 8388608\r\n\r\n";
  const std::string bad_token = response(401, "Unauthorized", "text/plain", "bad token");
  const std::string forbidden = response(403, "Forbidden", "text/plain", "forbidden");
  const struct {
    const char* name;
    std::string request;
    std::string want;
  } kCases[] = {
      {"no token", "POST /claude/permission HTTP/1.1\r\n" + host() + announce, bad_token},
      {"wrong token and part of the body",
       "POST /claude/permission HTTP/1.1\r\n" + host() + "Authorization: Bearer " +
           std::string(64, 'f') + "\r\n" + announce + std::string(100000, '{'),
       bad_token},
      {"tool-done without a token", "POST /claude/tool-done HTTP/1.1\r\n" + host() + announce,
       bad_token},
      {"chunked without a token",
       "POST /claude/permission HTTP/1.1\r\n" + host() + "Transfer-Encoding: chunked\r\n\r\n",
       bad_token},
      {"foreign Host", "POST /claude/permission HTTP/1.1\r\nHost: evil.example\r\n" + announce,
       forbidden},
      {"an Origin", permission_head() + "Origin: http://evil.example\r\n" + announce, forbidden},
      {"unknown path", "POST /claude/other HTTP/1.1\r\n" + host() + announce,
       response(404, "Not Found", "text/plain", "not found")},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Connection conn(port);
    conn.send(c.request);
    // Well before the five seconds of the read deadline.
    EXPECT_EQ(conn.read_all(3s), c.want);
  }
  EXPECT_EQ(server->buffered_bytes(), 0u);
}

// A flood of wrong tokens: every request still gets its 401, the bar one notice per interval
// that counts the rejections since the last one.
TEST_F(BrokerServerTest, WrongTokenFloodPostsOneNoticePerInterval) {
  auto o = options();
  // A clock of the test's own: the 200 exchanges take no time on it, however busy the machine.
  auto now = std::make_shared<std::atomic<std::chrono::steady_clock::time_point>>(
      std::chrono::steady_clock::time_point{});
  o.now = [now] { return now->load(); };
  o.rejected_notice_every = std::chrono::seconds(60);
  start(o);
  const std::string bad = "POST /claude/tool-done HTTP/1.1\r\n" + host() +
                          "Authorization: Bearer nope\r\nContent-Length: 2\r\n\r\n{}";
  const std::string bad_token = response(401, "Unauthorized", "text/plain", "bad token");
  for (int i = 0; i < 200; ++i) ASSERT_EQ(exchange(bad), bad_token);
  ASSERT_EQ(recorder->notices().size(), 1u);
  now->store(now->load() + std::chrono::seconds(59));
  ASSERT_EQ(exchange(bad), bad_token);
  ASSERT_EQ(recorder->notices().size(), 1u);
  now->store(now->load() + std::chrono::seconds(1));
  ASSERT_EQ(exchange(bad), bad_token);
  auto notices = recorder->notices();
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[1].second,
            "Token mismatch. Reinstall the hook from the Tovalo tray menu. (201 requests "
            "rejected since the last notice.)");
}

// Idle connections from any local process, renewed as soon as one is closed, hold every slot:
// a new connection takes the place of the idlest one that hasn't shown the token, so the hook's
// requests and /health are all served; a connection past its head deadline is closed.
TEST_F(BrokerServerTest, RenewedIdleConnectionsCantKeepTheHookOut) {
  auto o = options();
  // Fewer slots than the real 256 but enough that a hook's connection, evicted only after every
  // older anonymous one, outlives a busy machine's delay between curl's connect and its head.
  constexpr size_t kSlots = 64;
  o.max_connections = kSlots;
  o.head_deadline = 1s;
  start(o);
  std::atomic<bool> done{false};
  std::atomic<size_t> renewed{0};
  std::thread flood([&] {
    std::vector<std::unique_ptr<Connection>> idle;
    while (!done) {
      std::erase_if(idle, [](auto& c) { return c->closed_by_peer(); });
      while (idle.size() < kSlots) {
        idle.push_back(std::make_unique<Connection>(port));
        ++renewed;
      }
      std::this_thread::sleep_for(2ms);
    }
  });
  // The flood ends however the test does, so a failed check is reported rather than aborting.
  struct EndFlood {
    std::atomic<bool>& done;
    std::thread& flood;
    ~EndFlood() {
      done = true;
      if (flood.joinable()) flood.join();
    }
  } end_flood{done, flood};
  ASSERT_TRUE(tovalo::testing::eventually([&] { return server->connections() >= kSlots; }));

  constexpr size_t kRequests = 12;
  std::vector<std::future<std::string>> hooks;
  for (size_t i = 0; i < kRequests; ++i) hooks.push_back(curl_permission(hook_body("ls")));
  ASSERT_TRUE(recorder->wait_permissions(kRequests, tovalo::testing::kStateWait))
      << recorder->permissions().size() << " of " << kRequests << " requests arrived";
  EXPECT_EQ(curl(url("/health")), response(200, "OK", "text/plain", "ok"));
  for (const auto& p : recorder->permissions())
    ASSERT_TRUE(broker->resolve_request(p.id, PermissionDecision::allow));
  for (auto& hook : hooks) EXPECT_EQ(hook.get(), response(200, "OK", "application/json", kAllow));
  // Idle ones were dropped for room or at their deadline, and came back.
  EXPECT_TRUE(tovalo::testing::eventually([&] { return renewed.load() > kSlots; }))
      << renewed.load() << " connections made";
  done = true;
  flood.join();
  EXPECT_TRUE(tovalo::testing::eventually([&] { return server->connections() == 0; }))
      << server->connections() << " connections";
}

// With every slot held by requests that showed the token, a further connection is closed
// unanswered rather than one of them.
TEST_F(BrokerServerTest, RequestsWithTheTokenKeepTheirSlots) {
  auto o = options();
  o.max_connections = 4;
  start(o);
  std::vector<std::future<std::string>> hooks;
  for (int i = 0; i < 4; ++i) hooks.push_back(curl_permission(hook_body("ls")));
  ASSERT_TRUE(recorder->wait_permissions(4));
  for (int i = 0; i < 5; ++i) {
    Connection extra(port);
    extra.send("GET /health HTTP/1.1\r\n" + host() + "\r\n");
    EXPECT_EQ(extra.read_all(2s), "");
  }
  EXPECT_TRUE(recorder->cancels().empty());
  for (const auto& p : recorder->permissions())
    ASSERT_TRUE(broker->resolve_request(p.id, PermissionDecision::allow));
  for (auto& hook : hooks) EXPECT_EQ(hook.get(), response(200, "OK", "application/json", kAllow));
}

// A malformed megabyte gets a short refusal, not its own bytes back; a run of connections reset
// mid-request is one line on standard error, not one each.
TEST_F(BrokerServerTest, HostilePeersGetShortAnswersAndFewLines) {
  start();
  std::string body = "{\"session_id\":\"" + std::string(1 << 20, 'x');
  std::string answer = exchange(permission_request(body));
  EXPECT_EQ(answer.rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u) << answer.substr(0, 200);
  EXPECT_LT(answer.size(), 2048u);

  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 50; ++i) {
    Connection c(port);
    c.send(permission_head() + "Content-Length: 100\r\n\r\n{");
    std::this_thread::sleep_for(2ms);
    c.close(true);
  }
  EXPECT_TRUE(tovalo::testing::eventually([&] { return server->connections() == 0; }));
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_LE(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

// Slow bodies on many connections: what all of them buffer stays under the budget, the request
// that would go beyond it gets 400, and the budget is whole again once they have gone.
TEST_F(BrokerServerTest, SlowBodiesShareOneBufferBudget) {
  auto o = options();
  o.max_buffered = 4 * 1024 * 1024;
  start(o);
  const std::string chunk(256 * 1024, 'x');
  std::vector<std::unique_ptr<Connection>> slow;
  size_t refused = 0;
  for (int i = 0; i < 24; ++i) {
    auto c = std::make_unique<Connection>(port);
    c->send("POST /claude/permission HTTP/1.1\r\n" + host() + "Authorization: Bearer " + kToken +
            "\r\nContent-Length: 8388608\r\n\r\n");
    for (int k = 0; k < 1; ++k) c->send(chunk);
    std::this_thread::sleep_for(20ms);
    EXPECT_LE(server->buffered_bytes(), o.max_buffered);
    slow.push_back(std::move(c));
  }
  for (auto& c : slow) {
    std::string got = c->read_all(200ms);
    if (!got.empty()) {
      EXPECT_EQ(got, response(400, "Bad Request", "text/plain", "body too large"));
      ++refused;
    }
  }
  EXPECT_GT(refused, 0u);
  EXPECT_LT(refused, 24u);
  slow.clear();
  // The server notices the closed connections in its own time, later on a loaded machine.
  EXPECT_TRUE(tovalo::testing::eventually([&] {
    return server->buffered_bytes() == 0 && server->connections() == 0;
  })) << server->buffered_bytes()
      << " bytes, " << server->connections() << " connections";
  // A request of the usual size goes through again.
  auto hook = curl_permission(hook_body("ls"));
  ASSERT_TRUE(recorder->wait_permissions(1));
  ASSERT_TRUE(broker->resolve_request(recorder->permissions()[0].id, PermissionDecision::allow));
  EXPECT_EQ(hook.get(), response(200, "OK", "application/json", kAllow));
}

TEST(BrokerListener, PortTakenTurnsTheBrokerOff) {
  // Another program holds the port.
  auto recorder = std::make_shared<Recorder>();
  ServerOptions held;
  held.port = 0;
  auto holder = BrokerServer::bind(Runtime::get().executor(), std::make_shared<Broker>(kToken),
                                   Recorder::events(recorder), held);
  ASSERT_TRUE(holder);
  ServerOptions o;
  o.port = (*holder)->port();

  ::testing::internal::CaptureStderr();
  auto done = boost::asio::co_spawn(
      Runtime::get().executor(),
      serve_broker(std::make_shared<Broker>(kToken), Recorder::events(recorder), o),
      boost::asio::use_future);
  ASSERT_EQ(done.wait_for(testing::kStateWait), std::future_status::ready);
  done.get();
  std::string err = ::testing::internal::GetCapturedStderr();
  const std::string port = std::to_string(o.port);
  EXPECT_EQ(err, "tovalo: broker can't listen on " + port + ": Address already in use\n");
  auto notices = recorder->notices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].first, "Claude broker is off");
  EXPECT_EQ(notices[0].second, "Port " + port + " is already in use.");
}

}  // namespace
}  // namespace tovalo::broker
