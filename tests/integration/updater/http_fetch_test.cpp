// The updater's GET through the shared client, against a local HTTP server: its headers, the
// release host's redirects, the size cap and a body cut short.

#include "updater/http_fetch.hpp"

#include <gtest/gtest.h>

#include "fake_http_server.hpp"

namespace tovalo {
namespace {

using testing::FakeHttpServer;
using testing::Reply;

// The default cap of 1024 bytes lets the small replies through and is half of the 2048-byte body
// that has to trip it.
framework::HttpRequest get(std::string url, size_t max_body = 1024) {
  return {std::move(url),
          {{"Accept", "application/octet-stream"}, {"User-Agent", "tovalo-updater/0.4.1"}},
          max_body};
}

TEST(UpdateFetch, FollowsRedirectsAndSendsTheUpdatersHeaders) {
  FakeHttpServer server;
  // The first hop gives an absolute Location and the second only a path, which has to resolve
  // against the same origin with its query kept.
  server.route("GET", "/latest/download/pkg",
               Reply{302, {{"Location", server.origin() + "/storage/pkg"}}, ""});
  server.route("GET", "/storage/pkg", Reply{307, {{"Location", "/objects/pkg?sig=1"}}, ""});
  // The literal is split because a hex escape takes every hex digit after it: unsplit, the E of
  // ELF would join \x7f.
  server.route("GET", "/objects/pkg",
               Reply::text(200,
                           "\x7f"
                           "ELF package"));
  auto fetch = make_update_fetch();

  auto response = fetch(get(server.origin() + "/latest/download/pkg"));
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body,
            "\x7f"
            "ELF package");
  EXPECT_FALSE(response->over_limit);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].target, "/objects/pkg?sig=1");
  // The headers have to go out again on each of the three hops, not just on the first request.
  for (const auto& r : requests) {
    EXPECT_EQ(r.header("Accept"), "application/octet-stream");
    EXPECT_EQ(r.header("User-Agent"), "tovalo-updater/0.4.1");
  }
}

TEST(UpdateFetch, ReportsStatusesCapsAndCutBodies) {
  FakeHttpServer server;
  server.route("GET", "/missing", Reply::text(404, "gone"));
  server.route("GET", "/loop", Reply{302, {{"Location", "/loop"}}, ""});
  server.route("GET", "/big", Reply::text(200, std::string(2048, 'x')));
  Reply cut = Reply::text(200, std::string(100, 'x'));
  cut.ending = Reply::Ending::cut;
  server.route("GET", "/cut", cut);
  auto fetch = make_update_fetch();

  auto missing = fetch(get(server.origin() + "/missing"));
  // An HTTP error status still counts as a response; the error side is for transfers that fail.
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);

  auto loop = fetch(get(server.origin() + "/loop"));
  ASSERT_TRUE(loop);
  EXPECT_EQ(loop->status, 302) << "a redirect loop ends after a few hops";
  // Six hits are the first request plus five followed redirects; the sixth 302 is then handed back
  // as the response.
  EXPECT_EQ(server.hits("GET", "/loop"), 6u);

  auto big = fetch(get(server.origin() + "/big"));
  // Going over the cap isn't an error either: the flag is set and the body left empty, so a caller
  // has to look at over_limit before using the body.
  ASSERT_TRUE(big);
  EXPECT_TRUE(big->over_limit);
  EXPECT_TRUE(big->body.empty());

  auto short_body = fetch(get(server.origin() + "/cut"));
  ASSERT_FALSE(short_body);
  const std::string host = server.origin().substr(server.origin().find("://") + 3);
  // Searching from position 0 makes this a prefix check, so the reason after the colon may vary.
  EXPECT_EQ(short_body.error().rfind("Couldn't reach " + host + ": ", 0), 0u) << short_body.error();

  EXPECT_EQ(framework::http_status_text(404), "404 Not Found");
  // A code without a known reason phrase gives the bare number.
  EXPECT_EQ(framework::http_status_text(599), "599");
}

// The usual failures read as what they mean, naming the host and not the whole address.
TEST(UpdateFetch, FailuresInWords) {
  const std::string url = "https://github.com/tovalo/releases/latest/download/latest.json";
  EXPECT_EQ(update_fetch_failure(url, "Could not resolve host: github.com"),
            "Couldn't reach github.com: no network, or the name can't be found.");
  EXPECT_EQ(update_fetch_failure(url, "Timeout was reached"),
            "Couldn't reach github.com: no answer in time.");
  // The port stays in the message, while the path and query are dropped.
  EXPECT_EQ(
      update_fetch_failure("http://127.0.0.1:8080/x?y", "Failed to connect to 127.0.0.1 port 8080"),
      "Couldn't reach 127.0.0.1:8080: nothing answers there.");
  // A text that matches none of the known failures is passed on unchanged after the host.
  EXPECT_EQ(update_fetch_failure(url, "transfer closed with 3 bytes remaining to read"),
            "Couldn't reach github.com: transfer closed with 3 bytes remaining to read");
}

}  // namespace
}  // namespace tovalo
