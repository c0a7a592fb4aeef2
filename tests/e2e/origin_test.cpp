// Only the host's own pages reach the bridge: documents from other origins never load in the web
// view, whether as a frame, by navigation or as a new window.

#include <gtest/gtest.h>

#include "harness.hpp"
#include "local_http_server.hpp"
#include "pages.hpp"

namespace e2e {
namespace {

TEST(Origin, OtherOriginsNeverLoadBesideTheBridge) {
  // Were this page let in, its script would call the host as the page beside it does.
  LocalHttpServer foreign(
      "<!doctype html><script>window.webkit.messageHandlers.tovalo.postMessage("
      "JSON.stringify({cmd: 'report', args: {key: 'foreign', value: location.href}}));"
      "</script>");
  const std::string origin = foreign.origin();
  const std::string frames =
      "<!doctype html><html><head><meta charset=\"UTF-8\">"
      "<script type=\"module\" src=\"/frames.js\"></script></head><body>"
      "<iframe id=\"remote\" src=\"" +
      origin +
      "/frame.html\"></iframe>"
      "<iframe id=\"data\" src=\"data:text/html,<p>data frame</p>\"></iframe>"
      "<iframe id=\"own\" src=\"/inner.html\"></iframe>"
      "</body></html>";
  const std::string script = R"js(
import { report } from '/report.js';
const origin = new URL(document.querySelector('#remote').src).origin;
const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const reachable = (id) => {
  try { return document.querySelector(id).contentDocument?.body?.innerHTML ?? null; }
  catch (e) { return 'cross-origin'; }
};
window.addEventListener('load', async () => {
  await wait(300);
  const opened = window.open(origin + '/popup.html');
  location.href = origin + '/top.html';
  await wait(1000);
  await report('frames', {
    href: location.href,
    own: reachable('#own'),
    data: document.querySelector('#data').contentWindow.location.href,
    remote: document.querySelector('#remote').contentWindow.location.href,
    opened: opened === null,
  });
});
)js";
  // The policy lets the frames in, so only the framework's navigation rule stands in the way.
  Options options{.csp = "default-src 'self'; frame-src 'self' " + origin + " data:",
                  .windows = {window("test", "frames.html")}};
  Harness harness({{"/frames.html", frames},
                   {"/frames.js", script},
                   {"/inner.html", "<!doctype html><p>own frame</p>"},
                   report_module()},
                  options);
  harness.run([&](Session& s) {
    auto out = s.wait_report("frames");
    ASSERT_TRUE(out) << s.wait_report("error", 0ms).value_or("no report").dump();
    EXPECT_EQ((*out)["href"], "app://localhost/frames.html");
    EXPECT_EQ((*out)["own"], "<p>own frame</p>");
    EXPECT_NE((*out)["remote"].get<std::string>().rfind(origin, 0), 0u) << (*out)["remote"];
    EXPECT_NE((*out)["data"].get<std::string>().rfind("data:", 0), 0u) << (*out)["data"];
    EXPECT_TRUE((*out)["opened"]);
    EXPECT_FALSE(s.has_report("foreign"));
    EXPECT_EQ(foreign.requests(), 0);
  });
}

}  // namespace
}  // namespace e2e
