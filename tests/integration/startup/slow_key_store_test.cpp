// The start with a Secret Service that answers each call only after 4.8 s, just inside the
// call's bound (any process of the user can own org.freedesktop.secrets where no keyring runs):
// the bar and the broker are up before its first answer, the accounts read as loading
// meanwhile, and they come in, with their event, once the key does.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "accounts/opening.hpp"
#include "accounts/vault.hpp"
#include "eventually.hpp"
#include "platform/linux/user_data_protection.hpp"
#include "slow_secret_service.hpp"
#include "startup_host.hpp"

namespace tovalo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kAloneVariable[] = "TOVALO_TEST_SLOW_KEY_STORE";

TEST(SlowKeyStoreStart, Alone) {
  if (!std::getenv(kAloneVariable)) GTEST_SKIP() << "run by SlowKeyStore, in a process of its own";
  const fs::path home =
      fs::temp_directory_path() / ("tovalo-slow-key-store-" + std::to_string(::getpid()));
  fs::remove_all(home);
  fs::create_directories(home / ".config");
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
  const std::string identifier = build_context(embedded_assets()).identity.identifier;
  const fs::path file = home / ".config" / identifier / "accounts.bin";

  testing::PrivateBus bus;
  testing::SlowSecretService service(bus.address());
  // The program's own bounds but for the look-up's, so this slow service's key does come.
  auto protection = [&] {
    return platform::make_user_data_protection(identifier, home / "accounts.key",
                                               {bus.address(), 5000ms, 60s});
  };
  // An earlier run's account, sealed under a key the service keeps.
  accounts::Vault::load(file, protection())->store_google({"rt-old", "client-1", "me@example.com"});
  std::ifstream sealed(file, std::ios::binary);
  std::string blob((std::istreambuf_iterator<char>(sealed)), {});
  ASSERT_GT(blob.size(), 4u);
  ASSERT_EQ(blob[4], '\x02') << "not sealed under the service's key";
  service.set_delay(4800ms);
  const size_t answered = service.answered();

  auto host = start_program(protection());
  ASSERT_TRUE(host->built()) << host->build_error();
  host->drain();
  auto nubo = host->backend().record(*host->backend().find("nubo"));
  ASSERT_TRUE(nubo);
  EXPECT_TRUE(nubo->visible);
  std::string health;
  EXPECT_TRUE(testing::eventually([&] {
    health = http_get(broker::kBrokerPort, "/health");
    return health.rfind("HTTP/1.1 200", 0) == 0;
  })) << health;
  EXPECT_GT(service.asked(), 0u) << "the key was never asked for";
  EXPECT_EQ(service.answered(), answered) << "the start waited for the key store";

  auto status = host->call("nubo", "accounts_status");
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ((*status)["loading"], true);
  EXPECT_EQ((*status)["google"]["connected"], false);
  EXPECT_FALSE(status->contains("kept")) << "not known yet";
  // A command on the main thread, which can't wait, says why instead.
  auto disconnect = host->call("nubo", "chatgpt_disconnect");
  ASSERT_FALSE(disconnect);
  EXPECT_EQ(disconnect.error(), accounts::kAccountsOpening);
  ASSERT_TRUE(host->listen("nubo", "accounts:changed"));
  // A task that needs the account waits for it.
  std::optional<framework::Result<framework::Json>> refreshed;
  std::thread refresh([&] { refreshed = host->call("nubo", "calendar_refresh"); });

  EXPECT_TRUE(testing::eventually([&] { return accounts::accounts_opened(host->app()); }))
      << "the accounts never came in";
  refresh.join();
  ASSERT_TRUE(refreshed);
  EXPECT_TRUE(*refreshed) << refreshed->error();
  status = host->call("nubo", "accounts_status");
  ASSERT_TRUE(status) << status.error();
  EXPECT_FALSE(status->contains("loading"));
  EXPECT_FALSE(status->contains("kept"));
  EXPECT_EQ((*status)["google"]["email"], "me@example.com");
  EXPECT_TRUE(testing::eventually([&] {
    auto seen = host->delivered("nubo", "accounts:changed");
    // Then the calendar's refresh may add its own error (Google is out of reach here).
    return !seen.empty() && seen.back()["google"]["email"] == "me@example.com" &&
           !seen.back().contains("loading");
  })) << "the pages weren't told";
  host->stop();
  fs::remove_all(home);
}

TEST(SlowKeyStore, TheBarAndTheBrokerAreUpBeforeItsFirstAnswerAndTheAccountsComeAfter) {
  auto run =
      run_alone("SlowKeyStoreStart.Alone", std::string(kAloneVariable) + "=1", testing::kStateWait);
  if (run.skipped)
    GTEST_SKIP() << "the broker's port is taken and a network of its own needs the superuser";
  EXPECT_TRUE(run.passed) << run.output;
}

}  // namespace
}  // namespace tovalo
