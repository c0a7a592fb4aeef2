// Events from the host to a page: delivered once the page's listen has resolved, and no longer
// once it has unlistened, whether the page's own handler is still there or not.

#include <gtest/gtest.h>

#include "harness.hpp"
#include "pages.hpp"

namespace e2e {
namespace {

TEST(Events, ReachAPageOnlyBetweenListenAndUnlisten) {
  // The page keeps its "ping" handler installed and unlistens on the host alone, so a delivery
  // the host still made would show; "pong" goes through the public unlisten.
  const std::string script = R"js(
import { host, report } from '/report.js';
const pings = [];
const pongs = [];
const step = (name) => host.invoke('step', { name });
host.listen('pong', (record) => pongs.push(record.payload)).then(async (unlistenPong) => {
  unlistenPong();
  await host.listen('marker', () => report('events', { pings, pongs }));
  await host.listen('ping', async (record) => {
    pings.push(record.payload);
    if (pings.length === 1) {
      await host.invoke('plugin:event.unlisten', { event: 'ping', eventId: record.id });
      await step('unlistened');
    }
  });
  await step('listening');
}).catch((error) => report('error', String(error)));
)js";
  Harness harness(
      {{"/index.html", html_page("/events.js")}, {"/events.js", script}, report_module()},
      {.windows = {window("test", "index.html")}});
  harness.command("step", [](App& app, framework::CommandRequest& r) {
    const std::string name = r.args.value("name", "");
    if (name == "listening") {
      // Emitted before the page's step call is answered: the listener is registered by now.
      EXPECT_TRUE(app.emit("ping", Json{{"n", 1}}));
    } else if (name == "unlistened") {
      EXPECT_TRUE(app.emit("ping", Json{{"n", 2}}));
      EXPECT_TRUE(app.emit("pong", "late"));
      EXPECT_TRUE(app.emit("marker", nullptr));  // delivered in order, after the two above
    }
    r.reply.ok(nullptr);
  });
  harness.run([](Session& s) {
    auto out = s.wait_report("events");
    ASSERT_TRUE(out) << s.wait_report("error", 0ms).value_or("no report").dump();
    EXPECT_EQ((*out)["pings"], Json::parse(R"([{"n":1}])"));
    EXPECT_EQ((*out)["pongs"], Json::array());
    EXPECT_FALSE(s.app().emit("bad name!", nullptr));
  });
}

}  // namespace
}  // namespace e2e
