// The page bridge on the headless backend: commands and replies, events and listeners,
// framework operations under the grants, pages of other origins.

#include <gtest/gtest.h>

#include "headless_app.hpp"
#include "nubo_context.hpp"

namespace {

using framework::Json;
using tovalo::testing::HeadlessApp;

// Grants are kept per operation and list the window labels they cover. The loop builds keys such
// as "core:event:allow-emit-to"; operations left out here, such as setting a window's size, are
// what the refusal test relies on.
framework::Context test_context() {
  auto c = tovalo::testing::nubo_context("test.tovalo.bridge");
  for (const char* op : {"listen", "unlisten", "emit", "emit-to"})
    c.grants[std::string("core:event:allow-") + op] = {{"nubo", "settings"}, true};
  c.grants["core:app:allow-version"] = {{"nubo", "settings"}, true};
  c.grants["core:window:allow-scale-factor"] = {{"nubo", "settings"}, true};
  return c;
}

// Commands: "echo" replies its arguments, "fail" rejects with a text, "later" replies from
// another thread; everything else is unknown.
void test_commands(framework::Builder& b) {
  // The return value says whether the name was handled, not whether it succeeded: "fail" returns
  // true because it has replied with an error. False leads to the not-found error.
  b.invoke_handler([](framework::App&, framework::CommandRequest& r) {
    if (r.name == "echo") {
      r.reply.ok(r.args);
      return true;
    }
    if (r.name == "fail") {
      r.reply.err("Home directory not found.");
      return true;
    }
    if (r.name == "later") {
      // The reply is moved into the thread, so it can be answered after the handler has returned
      // and no longer depends on the request. The lambda is mutable because captured values are
      // otherwise const.
      std::thread([reply = std::move(r.reply)]() mutable { reply.ok("done"); }).detach();
      return true;
    }
    return false;
  });
}

// GoogleTest builds a new fixture for each test, so listeners and recorded deliveries do not carry
// over from one to the next.
class Bridge : public ::testing::Test {
 protected:
  HeadlessApp host{test_context(), test_commands};
  framework::WindowId nubo() { return *host.backend().find("nubo"); }

  // Registers a listener as the page would and returns the id that unlisten needs, which is
  // separate from the handler number. It uses EXPECT because ASSERT cannot be used in a function
  // that returns a value; after a failure the caller gets 0.
  uint64_t listen(const std::string& event, uint64_t handler) {
    auto id = host.call("nubo", "plugin:event.listen",
                        {{"event", event}, {"target", {{"kind", "Any"}}}, {"handler", handler}});
    EXPECT_TRUE(id) << id.error();
    return id ? id->get<uint64_t>() : 0;
  }
};

TEST_F(Bridge, CommandRepliesKeepMemberOrderAndErrorsAreBareText) {
  // The members are deliberately out of alphabetical order and 1.0 is a whole number written as a
  // float, so sorting the keys or shortening it to 1 would show in the dump.
  Json args = Json::parse(R"({"z":1,"a":[1.0,"x"],"m":null})");
  auto reply = host.call("nubo", "echo", args);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->dump(), R"({"z":1,"a":[1.0,"x"],"m":null})");

  auto error = host.call("nubo", "fail");
  ASSERT_FALSE(error);
  EXPECT_EQ(error.error(), "Home directory not found.");

  // The handler has returned before this reply exists, so the call has to wait for the other
  // thread's answer.
  auto later = host.call("nubo", "later");
  ASSERT_TRUE(later);
  EXPECT_EQ(*later, "done");
}

// Names are compared exactly: a trailing space or newline is not trimmed, "Echo" differs from
// "echo", and an empty name is answered like other unknown ones.
TEST_F(Bridge, UnknownCommandsGetTheNotFoundError) {
  for (std::string name : {"nubo_ready ", "Echo", "", "echo\n"}) {
    SCOPED_TRACE(name);
    auto reply = host.call("nubo", name);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), framework::not_found_error(name));
  }
}

// Four events are emitted and one arrives: the first comes before the listener, the third has
// another name and the last follows unlisten.
TEST_F(Bridge, EventsReachOnlyRegisteredListenersUntilUnlisten) {
  ASSERT_TRUE(host.app().emit("nubo:media", "before"));
  uint64_t id = listen("nubo:media", 7);
  ASSERT_TRUE(host.app().emit("nubo:media", Json{{"title", "</script><b>x"}}));
  ASSERT_TRUE(host.app().emit("nubo:other", 1));
  // The loop is drained while the listener is still registered, so the expected delivery does not
  // race with its removal.
  host.drain();
  ASSERT_TRUE(
      host.call("nubo", "plugin:event.unlisten", {{"event", "nubo:media"}, {"eventId", id}}));
  ASSERT_TRUE(host.app().emit("nubo:media", "after"));
  host.drain();

  auto got = host.backend().deliveries(nubo());
  ASSERT_EQ(got.size(), 1u);
  // Deliveries carry the handler number the page chose, 7, not the id that listen returned.
  EXPECT_EQ(got[0].callback, 7u);
  EXPECT_EQ(got[0].event, "nubo:media");
  EXPECT_EQ(got[0].payload, Json({{"title", "</script><b>x"}}));
}

// A space or an empty name is refused, both when the app emits and when a page listens, while
// colon, hyphen, slash, underscore and digits pass.
TEST_F(Bridge, EventNamesAreChecked) {
  EXPECT_FALSE(host.app().emit("bad name", nullptr));
  EXPECT_FALSE(host.app().emit("", nullptr));
  EXPECT_TRUE(host.app().emit("nubo:permission-cancel/x_1", nullptr));
  auto reply = host.call("nubo", "plugin:event.listen", {{"event", "a b"}, {"handler", 1}});
  EXPECT_FALSE(reply);
}

TEST_F(Bridge, FrameworkOperationsFollowTheGrants) {
  auto version = host.call("nubo", "plugin:app.version");
  ASSERT_TRUE(version);
  EXPECT_EQ(*version, "0.4.1");
  auto scale = host.call("nubo", "plugin:window.scale_factor");
  ASSERT_TRUE(scale);
  EXPECT_EQ(*scale, 1.0);

  // Granting one operation does not open its neighbours: app.version is allowed above but app.name
  // is not, and likewise scale_factor but not set_size.
  for (std::string op : {"plugin:window.set_size", "plugin:clipboard-manager.write_text",
                         "plugin:autostart.enable", "plugin:app.name"}) {
    SCOPED_TRACE(op);
    auto reply = host.call("nubo", op, {{"text", "x"}});
    ASSERT_FALSE(reply);
    EXPECT_NE(reply.error().find("not allowed"), std::string::npos) << reply.error();
  }
  // The refused write_text carried a text, so an empty clipboard shows that the refusal came
  // before any effect.
  EXPECT_EQ(host.backend().clipboard(), "");
}

TEST_F(Bridge, PagesOfOtherOriginsCannotUseTheBridge) {
  // The label "nubo" has its grants in these calls, so the refusals come from the origin alone.
  // The cases cover another scheme and host, a host that merely begins with the app's, a frame
  // inside the app's own page and a data URL. Both app commands and framework operations must
  // fail.
  const framework::PageOrigin foreign[] = {
      {"http://127.0.0.1:47823/", true},
      {"app://localhost.evil.example/index.html", true},
      {"app://localhost/index.html", false},  // a sub-frame
      {"data:text/html,<script>", true},
  };
  for (const auto& origin : foreign) {
    SCOPED_TRACE(origin.url);
    EXPECT_FALSE(host.call("nubo", "echo", Json::object(), origin));
    EXPECT_FALSE(host.call("nubo", "plugin:app.version", Json::object(), origin));
  }
}

TEST_F(Bridge, MalformedMessagesAreRefused) {
  // In turn: text that is not JSON, JSON that is not an object, a command that is not a string,
  // and an object without a command. They share one error.
  for (std::string message : {"{not json", "[]", R"({"cmd":1})", R"({"args":{}})"}) {
    auto r = host.backend().page_send(nubo(), message).get();
    ASSERT_FALSE(r) << message;
    EXPECT_EQ(r.error(), "invalid bridge message");
  }
}

}  // namespace

namespace {

TEST(BridgeArguments, RepeatedMembersAreReportedWithTheirPlace) {
  std::vector<std::string> seen;
  tovalo::testing::HeadlessApp host(test_context(), [&](framework::Builder& b) {
    b.invoke_handler([&](framework::App&, framework::CommandRequest& r) {
      // Copied before the reply is sent, because the reply releases the waiting test, which then
      // reads seen without a lock.
      seen = r.repeated_keys;
      r.reply.ok(r.args);
      return true;
    });
  });
  auto window = *host.backend().find("nubo");
  auto reply = host.backend()
                   .page_send(window, R"({"cmd":"set_hit_rect","args":{"rect":{"x":1,"x":2,"y":0},)"
                                      R"("list":[{"a":1,"a":1}],"interactive":true}})")
                   .get();
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["rect"]["x"], 2);  // the reader keeps the last
  EXPECT_EQ(seen, (std::vector<std::string>{"/rect", "/list/*"}));
}

}  // namespace
