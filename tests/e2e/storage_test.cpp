// The pages' local storage is kept in the application data folder and outlives a restart.

#include <gtest/gtest.h>

#include <random>

#include "harness.hpp"
#include "pages.hpp"

namespace e2e {
namespace {

TEST(Storage, LocalStorageOutlivesARestart) {
  // A fresh value for each run of the test, so that storage left by an earlier run can't pass for
  // this one's.
  const std::string value = "kept-" + std::to_string(std::random_device{}());
  const std::string script = R"js(
import { host, report } from '/report.js';
const before = localStorage.getItem('tovalo.test.value');
const wanted = await host.invoke('wanted', {});
if (wanted !== null) localStorage.setItem('tovalo.test.value', wanted);
await report('storage', { before, origin: location.origin });
)js";
  // Each call builds and drops a whole Harness under the same identifier, which makes the second
  // call the restart.
  auto run_once = [&](const std::string& write) {
    Harness harness(
        {{"/index.html", html_page("/storage.js")}, {"/storage.js", script}, report_module()},
        {.identifier = "com.tovalo.e2estore", .windows = {window("test", "index.html")}});
    harness.command("wanted", [write](App&, framework::CommandRequest& r) {
      // The page takes null as an order to leave the storage alone.
      write.empty() ? r.reply.ok(nullptr) : r.reply.ok(write);
    });
    std::optional<Json> out;
    harness.run([&](Session& s) { out = s.wait_report("storage"); });
    return out;
  };

  auto first = run_once(value);
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)["origin"], "app://localhost");
  // Not compared with null, because an earlier run may have left its own value.
  EXPECT_NE((*first)["before"], value);
  // Writes nothing, so `before` can only match if the first run's value was kept.
  auto second = run_once("");
  ASSERT_TRUE(second);
  EXPECT_EQ((*second)["before"], value);

  const char* config = std::getenv("XDG_CONFIG_HOME");
  ASSERT_TRUE(config);
  EXPECT_TRUE(
      std::filesystem::exists(std::filesystem::path(config) / "com.tovalo.e2estore" / "webview"));
}

}  // namespace
}  // namespace e2e
