// The whole start-up on the headless backend with the platform doubles: what the program does
// before the first page speaks. Binds the broker's fixed port, so CTest runs it in a private
// network namespace.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "accounts/opening.hpp"
#include "accounts/vault.hpp"
#include "app/desktop.hpp"
#include "app/setup.hpp"
#include "assets.hpp"
#include "broker/broker.hpp"
#include "commands/dispatcher.hpp"
#include "context/context.hpp"
#include "eventually.hpp"
#include "fake_appbar_shell.hpp"
#include "fake_browser.hpp"
#include "fake_clock.hpp"
#include "fake_data_protection.hpp"
#include "fake_foreground.hpp"
#include "fake_media_sessions.hpp"
#include "fake_notification_listener.hpp"
#include "fake_notifying_apps.hpp"
#include "fake_pointer.hpp"
#include "fake_screen_capture.hpp"
#include "framework/clipboard.hpp"
#include "framework/headless_services.hpp"
#include "headless_app.hpp"
#include "settings/store.hpp"
#include "shell/shortcut.hpp"
#include "startup_host.hpp"

namespace tovalo {
namespace {

class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ =
        std::filesystem::temp_directory_path() / ("tovalo-startup-" + std::to_string(::getpid()));
    std::filesystem::remove_all(home_);
    std::filesystem::create_directories(home_ / ".config");
    ::setenv("HOME", home_.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home_ / ".local/share").c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(home_); }

  std::filesystem::path home_;
};

TEST_F(Startup, TheBarIsUpTheBrokerAnswersEveryBuiltCommandHasItsBodySettingsOpensAndQuits) {
  auto program = start_program();
  testing::HeadlessApp& host = *program;
  ASSERT_TRUE(host.built()) << host.build_error();
  host.drain();

  auto nubo = host.backend().record(*host.backend().find("nubo"));
  ASSERT_TRUE(nubo);
  EXPECT_TRUE(nubo->visible);
  EXPECT_TRUE(nubo->ignore_cursor) << "the bar lets clicks through until the page reports a shape";

  // The listener starts on a worker of its own.
  std::string health;
  EXPECT_TRUE(testing::eventually([&] {
    health = http_get(broker::kBrokerPort, "/health");
    return health.rfind("HTTP/1.1 200", 0) == 0;
  })) << health;

  // A first start saves the new ChatGPT host id, so accounts.bin exists, owner-only, once the
  // accounts are in (off the start's path).
  ASSERT_TRUE(testing::eventually([&] { return accounts::accounts_opened(host.app()); }));
  auto accounts_file = host.app().state<accounts::Vault>().path();
  EXPECT_TRUE(std::filesystem::exists(accounts_file));
  EXPECT_EQ(std::filesystem::status(accounts_file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  const auto& bodies = host.app().state<CommandBodies>();
  for (const auto& spec : command_table()) {
    std::string name(spec.name);
    EXPECT_TRUE(bodies.has(name)) << name;
  }

  std::vector<ApplyStep> steps;
  for (const auto& [step, hook] : host.app().state<SettingsStore>().apply_steps())
    steps.push_back(step);
  EXPECT_EQ(steps, (std::vector<ApplyStep>{ApplyStep::calendar, ApplyStep::ignored_players,
                                           ApplyStep::now_playing, ApplyStep::placement,
                                           ApplyStep::shortcuts, ApplyStep::notification_service}));

  // The bar's page is served with its layout and display settings, the values its first
  // commands are answered with; the Settings page with nothing.
  auto index = host.backend().fetch("/index.html");
  ASSERT_TRUE(index);
  const std::string open_tag = "<script type=\"application/json\" id=\"__TOVALO_PAGE_DATA__\">";
  const size_t data_at = index->body.find(open_tag);
  ASSERT_NE(data_at, std::string::npos);
  const size_t json_at = data_at + open_tag.size();
  auto data = framework::Json::parse(
      index->body.substr(json_at, index->body.find("</script>", json_at) - json_at));
  auto layout = host.call("nubo", "dock_layout");
  ASSERT_TRUE(layout) << layout.error();
  auto current = host.call("nubo", "get_settings");
  ASSERT_TRUE(current) << current.error();
  EXPECT_EQ(data, (framework::Json{{"layout", *layout}, {"display", (*current)["display"]}}));
  EXPECT_EQ(host.backend().fetch("/settings.html")->body.find("__TOVALO_PAGE_DATA__"),
            std::string::npos);

  // The bar's settings button.
  auto reply = host.call("nubo", "open_settings");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, nullptr);
  ASSERT_TRUE(testing::eventually([&] { return host.backend().find("settings").has_value(); }));
  auto settings = host.backend().find("settings");
  ASSERT_TRUE(settings) << "no Settings window";
  host.drain();
  EXPECT_TRUE(host.backend().record(*settings)->visible);

  // Its Quit, for a desktop that shows no tray: replied to, then the loop ends.
  auto quit = host.call("settings", "quit_app");
  ASSERT_TRUE(quit) << quit.error();
  EXPECT_EQ(*quit, nullptr);
  EXPECT_TRUE(testing::eventually([&] { return host.app().loop_ended(); }))
      << "quit_app never ended the loop";
}

}  // namespace
}  // namespace tovalo
