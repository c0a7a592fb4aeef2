// Windows, states, main-thread calls, the loop and the asset scheme of the framework.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "framework/page_data.hpp"
#include "headless_app.hpp"
#include "nubo_context.hpp"

namespace {

using framework::Json;
using tovalo::testing::HeadlessApp;

// Assets are optional so that window and loop tests can start without any. The policy has no
// script-src of its own; the asset test expects one to be added from the three hashes.
framework::Context context_with(std::vector<framework::Asset> assets = {}) {
  framework::Context c = tovalo::testing::nubo_context("test.tovalo.app");
  c.content_security_policy = "default-src 'self'; style-src 'self' 'unsafe-inline'";
  c.assets.assets = std::move(assets);
  c.assets.global_script_hashes = {"'sha256-a'", "'sha256-b'", "'sha256-c'"};
  return c;
}

// Follows a window's life: the context's window is already there, hidden and not focusable, when
// setup runs; a second is made later, found by its label, and closed.
TEST(FrameworkApp, ContextWindowsExistHiddenBeforeSetupAndRuntimeWindowsCanBeMade) {
  bool nubo_seen_in_setup = false;
  HeadlessApp host(context_with(), [&](framework::Builder& b) {
    b.setup([&](framework::App& app) -> framework::Status {
      auto nubo = app.window("nubo");
      nubo_seen_in_setup = nubo && !*nubo->is_visible() && !*nubo->is_focusable();
      return {};
    });
  });
  EXPECT_TRUE(nubo_seen_in_setup);

  framework::WindowDefinition settings;
  settings.label = "settings";
  settings.url = "settings.html";
  std::promise<framework::Result<framework::Window>> made;
  // Created from another thread to show that create_window may be called off the main thread. The
  // join ends before the result is read, so get() below never waits.
  std::thread([&] { made.set_value(host.app().create_window(settings)); }).join();
  auto window = made.get_future().get();
  ASSERT_TRUE(window) << window.error();
  EXPECT_TRUE(host.app().window("settings"));
  // A label is unique among open windows, so the same definition fails the second time with an
  // error value.
  auto twice = host.app().create_window(settings);
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error(), "a window with the label \"settings\" already exists");

  // The handle in window outlives the window it names. After the close is processed, the label no
  // longer resolves and calls through the old handle return an error.
  host.backend().user_closes(window->id());
  host.drain();
  EXPECT_FALSE(host.app().window("settings"));
  auto gone = window->show();
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "window not found");
}

// The worker thread makes plain window calls and reads one result back, so setters must have taken
// effect by the time a later getter from the same thread answers. The negative x is a valid place,
// as on a monitor to the left of the primary one.
TEST(FrameworkApp, WindowCallsFromOtherThreadsRunOnTheMainThread) {
  HeadlessApp host(context_with());
  auto nubo = *host.app().window("nubo");
  std::thread([&] {
    EXPECT_TRUE(nubo.set_position({-2560, 4}));
    EXPECT_TRUE(nubo.set_size({1080, 510}));
    EXPECT_TRUE(nubo.show());
    EXPECT_TRUE(nubo.set_ignore_cursor_events(true));
    EXPECT_EQ(*nubo.outer_position(), (framework::PhysicalPosition{-2560, 4}));
    // The outer result says whether the call ran at all and the inner bool is what it returned;
    // both have to be true.
    auto on_main = host.app().call_on_main([&] { return host.app().on_main_thread(); });
    EXPECT_TRUE(on_main && *on_main);
  }).join();
  // Read after the join, when the worker's calls have all returned, so the record holds their
  // final effect.
  auto rec = *host.backend().record(nubo.id());
  EXPECT_TRUE(rec.visible);
  EXPECT_TRUE(rec.ignore_cursor);
  EXPECT_EQ(rec.size, (framework::PhysicalSize{1080, 510}));
}

// With the loop gone nothing would answer a call handed to it, so a call that waited would hang
// the join below. An error is expected instead.
TEST(FrameworkApp, CallsAfterTheLoopEndedFailInsteadOfWaiting) {
  HeadlessApp host(context_with());
  auto nubo = *host.app().window("nubo");
  host.stop();
  std::thread([&] {
    auto r = nubo.show();
    // ASSERT returns from the lambda only, which is enough here to keep r.error() from being read
    // on a success.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "the event loop has ended");
  }).join();
}

TEST(FrameworkApp, ExitCodeAndRunEventsReachTheCallback) {
  // Declared outside the inner scope so that it outlives the host whose callback writes to it. The
  // comparison comes after the host is destroyed, when no more events can be added.
  std::vector<framework::RunEvent> events;
  {
    HeadlessApp host(context_with(), {},
                     [&](framework::App&, framework::RunEvent e) { events.push_back(e); });
    // Both exit(3) and stop() ask for the end; the code given first has to survive, and Exit must
    // be reported once, not twice.
    host.app().exit(3);
    host.stop();
    EXPECT_EQ(host.exit_code(), 3);
  }
  EXPECT_EQ(events, (std::vector{framework::RunEvent::Ready, framework::RunEvent::Exit}));
}

// A setup that returns an error ends the program with 101, and stop() must still return normally
// when the loop ended by itself.
TEST(FrameworkApp, SetupFailureStopsTheLoopWithStatus101) {
  HeadlessApp host(context_with(), [](framework::Builder& b) {
    b.setup([](framework::App&) -> framework::Status { return framework::fail("no nubo"); });
  });
  host.stop();
  EXPECT_EQ(host.exit_code(), 101);
}

// A setup step that throws, whatever it throws, stops the program as a failed one does, with one
// line and status 101, never an abort inside the toolkit's loop.
TEST(FrameworkApp, SetupThatThrowsStopsTheLoopWithStatus101) {
  // The second case throws an int, which has no what() text, so the message falls back to "unknown
  // error".
  const struct {
    const char* name;
    void (*fault)();
    const char* line;
  } kCases[] = {
      {"standard", [] { throw std::runtime_error("no bus"); }, "tovalo: setup failed: no bus\n"},
      {"other", [] { throw 7; }, "tovalo: setup failed: unknown error\n"},
  };
  for (const auto& c : kCases) {
    // Capture starts before the host is built because setup may fail while it starts. The whole
    // captured text is compared, so a second line on stderr would fail the test too.
    SCOPED_TRACE(c.name);
    ::testing::internal::CaptureStderr();
    HeadlessApp host(context_with(), [&](framework::Builder& b) {
      b.setup([fault = c.fault](framework::App&) -> framework::Status {
        fault();
        return {};
      });
    });
    // Stopping first makes sure the failure line has been written before the captured text is
    // taken.
    host.stop();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line);
    EXPECT_EQ(host.exit_code(), 101);
  }
}

struct Counter {
  std::atomic<int> n{0};
};

// States are looked up by type: the increment made through one lookup is seen by the next, so both
// return the same object. A type that was not registered gives nullptr from try_state.
TEST(FrameworkApp, StatesAreOnePerTypeAndRegisteringTwiceStops) {
  HeadlessApp host(context_with(),
                   [](framework::Builder& b) { b.manage(std::make_shared<Counter>()); });
  host.app().state<Counter>().n++;
  EXPECT_EQ(host.app().state<Counter>().n, 1);
  EXPECT_EQ(host.app().try_state<std::string>(), nullptr);
  // EXPECT_DEATH runs the statement in a child process, so the host here lives on while the child
  // ends with the message.
  EXPECT_DEATH(host.app().manage(std::make_shared<Counter>()), "state registered twice");
}

TEST(FrameworkApp, AssetsServeByExactPathWithTypeAndPolicy) {
  // The packed assets are locals declared before the host, so they are destroyed after it and
  // anything as_asset refers to in them stays valid while it serves.
  auto page = tovalo::testing::pack_asset("/index.html", "<!doctype html><p>hi</p>");
  auto script = tovalo::testing::pack_asset("/assets/main-x.js", "console.log(1)");
  HeadlessApp host(
      context_with({tovalo::testing::as_asset(page), tovalo::testing::as_asset(script)}));

  auto html = host.backend().fetch("/index.html");
  ASSERT_TRUE(html);
  EXPECT_EQ(html->body, "<!doctype html><p>hi</p>");
  EXPECT_EQ(html->mime_type, "text/html");
  // The configured policy comes first, then a script-src with 'self' and the hashes in their given
  // order. The script fetched below carries no policy, as it is not a page.
  EXPECT_EQ(html->content_security_policy,
            "default-src 'self'; style-src 'self' 'unsafe-inline'; "
            "script-src 'self' 'sha256-a' 'sha256-b' 'sha256-c'");
  auto js = host.backend().fetch("/assets/main-x.js");
  ASSERT_TRUE(js);
  EXPECT_EQ(js->mime_type, "text/javascript");
  EXPECT_FALSE(js->content_security_policy);
  // A cut-off name, a missing leading slash, other letter case, a parent segment and the bare root
  // all miss; "/" is not mapped to the index page.
  for (std::string path : {"/index.htm", "index.html", "/INDEX.html", "/../index.html", "/"})
    EXPECT_FALSE(host.backend().fetch(path)) << path;
}

TEST(FrameworkApp, PagesCarryTheirDataInTheDocument) {
  auto page = tovalo::testing::pack_asset(
      "/index.html", "<!doctype html><html><head><title>t</title></head><body></body></html>");
  auto other = tovalo::testing::pack_asset("/settings.html", "<p>settings</p>");
  auto script = tovalo::testing::pack_asset("/assets/main-x.js", "console.log(1)");
  std::vector<std::string> asked;
  HeadlessApp host(context_with({tovalo::testing::as_asset(page), tovalo::testing::as_asset(other),
                                 tovalo::testing::as_asset(script)}),
                   [&asked](framework::Builder& b) {
                     b.page_data([&asked](framework::App&,
                                          std::string_view path) -> std::optional<framework::Json> {
                       asked.emplace_back(path);
                       // No value means the page is served unchanged, as the settings page shows
                       // further down.
                       if (path != "/index.html") return std::nullopt;
                       // A value that would close the block and run markup if written raw.
                       return framework::Json{{"title", "</script><script>alert(1)</script>"}};
                     });
                   });

  auto html = host.backend().fetch("/index.html");
  ASSERT_TRUE(html);
  EXPECT_EQ(html->body,
            "<!doctype html><html><head><title>t</title>"
            "<script type=\"application/json\" id=\"__TOVALO_PAGE_DATA__\">"
            "{\"title\":\"\\u003c/script>\\u003cscript>alert(1)\\u003c/script>\"}</script>"
            "</head><body></body></html>");
  // The block is JSON that reads back as the value given.
  const size_t open = html->body.find("\">") + 2;
  EXPECT_EQ(
      framework::Json::parse(html->body.substr(open, html->body.find("</script></head>") - open)),
      (framework::Json{{"title", "</script><script>alert(1)</script>"}}));
  EXPECT_EQ(host.backend().fetch("/settings.html")->body, "<p>settings</p>");
  EXPECT_EQ(host.backend().fetch("/assets/main-x.js")->body, "console.log(1)");
  // Asked for each page served, never for scripts.
  EXPECT_EQ(asked, (std::vector<std::string>{"/index.html", "/settings.html"}));
}

// With no head element to insert into, the block is put in front of the whole text, so the data is
// still there before the page's own content.
TEST(FrameworkApp, PageDataWithoutAHeadGoesFirst) {
  EXPECT_EQ(framework::with_page_data("<p>x</p>", framework::Json::array({1})),
            "<script type=\"application/json\" id=\"__TOVALO_PAGE_DATA__\">[1]</script><p>x</p>");
}

// The pattern must cover the whole text: "nubo" does not match "nubo2". A star may stand for
// nothing, and "a*b*c" takes "axxbyyc" as a, xx, b, yy, c but fails on "axxbyy", where no c is
// left for the end. An empty pattern does not match "x".
TEST(FrameworkApp, GlobMatchesWindowLabels) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  } cases[] = {{"nubo", "nubo", true},     {"nubo", "nubo2", false},
               {"set*", "settings", true}, {"*", "", true},
               {"?ubo", "nubo", true},     {"a*b*c", "axxbyyc", true},
               {"a*b*c", "axxbyy", false}, {"", "x", false}};
  for (const auto& c : cases)
    EXPECT_EQ(framework::glob_match(c.pattern, c.text), c.match) << c.pattern;
}

}  // namespace
