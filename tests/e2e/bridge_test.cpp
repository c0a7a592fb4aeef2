// The page bridge against a real web view: commands and their replies, rejections as bare text,
// the framework's own operations under the grant check, the app scheme's answers, the policy.

#include <gtest/gtest.h>

#include <thread>

#include "harness.hpp"
#include "pages.hpp"

namespace e2e {
namespace {

// One page script makes all the calls and reports a single object under "bridge", whose fields are
// then checked here. Calls expected to fail go through settle, which turns a rejection into a
// value; otherwise the first one would abandon the object and the other results with it.
TEST(Bridge, CommandsRepliesAndRejectionsReachThePage) {
  const std::string script = R"js(
import { host, run } from '/report.js';
const settle = (promise) => promise.then((value) => ({ value }), (error) => ({ error, type: typeof error }));
run('bridge', async () => ({
  echo: await host.invoke('echo', { text: 'h\u00e9llo "quoted" \u2603', n: 3, list: [1, null] }),
  noArgs: await host.invoke('echo'),
  rejected: await settle(host.invoke('fail', {})),
  unknown: await settle(host.invoke('no_such_command', {})),
  fromThread: await host.invoke('later', {}),
  version: await host.appVersion(),
  ungranted: await settle(host.invoke('plugin:clipboard-manager.write-text', { text: 'x' })),
  unknownPlugin: await settle(host.invoke('plugin:nothing.here', {})),
  missing: (await fetch('/missing.js')).status,
  style: await fetch('/style.css').then(async (r) => ({ status: r.status, type: r.headers.get('content-type'), body: await r.text() })),
  secure: window.isSecureContext,
  sealed: Object.isFrozen(host),
  userAgent: navigator.userAgent,
}));
)js";
  // /missing.js isn't among these files, so fetching it must give 404 rather than a page.
  Harness harness(
      {{"/index.html", html_page("/bridge.js")},
       {"/bridge.js", script},
       {"/style.css", "body { color: red }"},
       report_module()},
      {.csp = "default-src 'self'; connect-src 'self'", .windows = {window("test", "index.html")}});
  harness.command("echo", [](App&, framework::CommandRequest& r) { r.reply.ok(r.args); });
  harness.command("fail",
                  [](App&, framework::CommandRequest& r) { r.reply.err("nope: bad input"); });
  harness.command("later", [](App&, framework::CommandRequest& r) {
    // The reply is moved into the thread, so the handler returns without answering and the page's
    // promise stays open until the worker replies, at least 20 ms later.
    std::thread([reply = std::move(r.reply)]() mutable {
      std::this_thread::sleep_for(20ms);
      reply.ok("from a worker");
    }).detach();
  });

  harness.run([](Session& s) {
    auto out = s.wait_report("bridge");
    // Without a "bridge" report, the message shows an "error" report if one has already come; 0 ms
    // means it isn't waited for.
    ASSERT_TRUE(out) << s.wait_report("error", 0ms).value_or("no report").dump();
    const Json& r = *out;
    EXPECT_EQ(r["echo"],
              Json::parse(R"({"text":"h\u00e9llo \"quoted\" \u2603","n":3,"list":[1,null]})"));
    // A call without arguments reaches the handler as an empty object, not as null.
    EXPECT_EQ(r["noArgs"], Json::object());
    // The host's text itself, not an Error wrapping it.
    EXPECT_EQ(r["rejected"], Json({{"error", "nope: bad input"}, {"type", "string"}}));
    EXPECT_EQ(r["unknown"]["error"], framework::not_found_error("no_such_command"));
    EXPECT_EQ(r["fromThread"], "from a worker");
    EXPECT_EQ(r["version"], "9.8.7");
    // Asserted, not just expected: had the call been let through, there would be no error text for
    // the next checks to read.
    ASSERT_TRUE(r["ungranted"].contains("error")) << r["ungranted"].dump();
    EXPECT_EQ(r["ungranted"]["type"], "string");
    EXPECT_NE(r["ungranted"]["error"].get<std::string>().find("not allowed"), std::string::npos)
        << r["ungranted"].dump();
    EXPECT_TRUE(r["unknownPlugin"].contains("error"));
    EXPECT_EQ(r["missing"], 404);
    EXPECT_EQ(r["style"],
              Json({{"status", 200}, {"type", "text/css"}, {"body", "body { color: red }"}}));
    EXPECT_EQ(r["secure"], true);
    EXPECT_EQ(r["sealed"], true);
    // The page must see a user agent that names Windows and not Linux, whichever system runs the
    // test.
    const std::string agent = r["userAgent"];
    EXPECT_NE(agent.find("Windows"), std::string::npos) << agent;
    EXPECT_EQ(agent.find("Linux"), std::string::npos) << agent;
  });
}

// Each inline script leaves a mark on window if it runs, and the module loaded after them reports
// which marks exist. It also tries eval, which the policy must refuse.
TEST(Bridge, ThePolicyBlocksInlineScriptsWithoutAHash) {
  // The page and script_hash use this same string, because a hash covers the script's exact text:
  // one added space between the tags would block it.
  const std::string hashed = "window.__hashed = 'ran';";
  const std::string page =
      "<!doctype html><html><head><meta charset=\"UTF-8\">"
      "<script>window.__unhashed = 'ran';</script>"
      "<script>" +
      hashed +
      "</script>"
      "<script type=\"module\" src=\"/policy.js\"></script></head><body></body></html>";
  const std::string script = R"js(
import { run } from '/report.js';
run('policy', async () => {
  let evaluated = 'blocked';
  try { eval('1 + 1'); evaluated = 'ran'; } catch (e) { evaluated = 'blocked'; }
  return { unhashed: window.__unhashed ?? null, hashed: window.__hashed ?? null, evaluated,
           bridge: typeof window.__TOVALO__ };
});
)js";
  Options options{.windows = {window("test", "index.html")}};
  // Only the second inline script's hash is listed, and it applies to this page's path.
  options.page_hashes["/index.html"] = {script_hash(hashed)};
  Harness harness({{"/index.html", page}, {"/policy.js", script}, report_module()}, options);
  harness.run([](Session& s) {
    auto out = s.wait_report("policy");
    ASSERT_TRUE(out) << s.wait_report("error", 0ms).value_or("no report").dump();
    EXPECT_EQ((*out)["unhashed"], nullptr);
    EXPECT_EQ((*out)["hashed"], "ran");
    EXPECT_EQ((*out)["evaluated"], "blocked");
    EXPECT_EQ((*out)["bridge"], "object");  // the injected scripts run beside the policy
  });
}

}  // namespace
}  // namespace e2e
