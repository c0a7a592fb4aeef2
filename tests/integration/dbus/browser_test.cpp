// The desktop browser: the default handler of https is started with the URL, and on a session
// bus that takes the connection and never says a word (GIO connects to the bus before it starts
// the handler) the caller, the main thread for open_link, does not wait for it for good.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "dbus_peers.hpp"
#include "eventually.hpp"
#include "platform/linux/gio_browser.hpp"

namespace {

using namespace tovalo::testing;

// Run in a process of its own by the test below, with its own session bus and data folders: the
// shared session connection of this process may be made already, and the environment is read
// by threads of earlier tests. The variable says whether the bus is the silent one.
constexpr char kChildVariable[] = "TOVALO_TEST_BROWSER_CHILD";

TEST(DesktopBrowser, Child) {
  const char* silent = std::getenv(kChildVariable);
  if (!silent) GTEST_SKIP() << "run by DesktopBrowser.StartsTheHandlerAndGivesUpASilentBus";
  auto browser = tovalo::platform::make_desktop_browser();
  const auto started = std::chrono::steady_clock::now();
  auto opened = browser->open_in_browser("https://example.test/?a=1&b=$(x)");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
  if (std::string_view(silent) == "1") {
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), tovalo::platform::kBrowserFailure);
  } else {
    EXPECT_TRUE(opened) << opened.error();
  }
  // A launch that still waits on the bus is left behind; the process ends without it.
  std::fflush(nullptr);
  ::_exit(::testing::Test::HasFailure() ? 1 : 0);
}

// Runs the child with the given session bus address; it must end, and well, in time.
void run_child(const fs::path& dir, const std::string& bus, bool silent) {
  // Everything the child needs is made before the fork: other threads may hold locks.
  std::vector<std::string> variables;
  for (char** v = environ; *v; ++v) {
    std::string_view entry(*v);
    for (const char* name :
         {"DBUS_SESSION_BUS_ADDRESS=", "XDG_DATA_HOME=", "XDG_DATA_DIRS=", "XDG_CONFIG_HOME="})
      if (entry.starts_with(name)) entry = {};
    if (!entry.empty()) variables.emplace_back(entry);
  }
  variables.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus);
  variables.push_back("XDG_DATA_HOME=" + (dir / "data").string());
  variables.push_back("XDG_DATA_DIRS=" + (dir / "none").string());
  variables.push_back("XDG_CONFIG_HOME=" + (dir / "config").string());
  variables.push_back(std::string(kChildVariable) + (silent ? "=1" : "=0"));
  std::vector<char*> envp;
  for (auto& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::execle(self.c_str(), self.c_str(), "--gtest_filter=DesktopBrowser.Child",
             static_cast<char*>(nullptr), envp.data());
    ::_exit(127);
  }
  int status = 0;
  bool ended = eventually([&] { return ::waitpid(child, &status, WNOHANG) == child; },
                          std::chrono::seconds(20));
  if (!ended) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  EXPECT_TRUE(ended) << "open_in_browser waited on the bus for good";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(DesktopBrowser, StartsTheHandlerAndGivesUpASilentBus) {
  const auto& bus = session_bus();
  auto dir = make_temp_dir("browser");
  // A default browser of the test's own, which writes down the arguments it was given.
  const auto seen = dir / "seen";
  write_file(dir / "browser", "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + seen.string() + "\n");
  fs::permissions(dir / "browser", fs::perms::owner_all);
  write_file(dir / "data/applications/tovalo-test-browser.desktop",
             "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" +
                 (dir / "browser").string() + " %u\nMimeType=x-scheme-handler/https;\n");
  write_file(dir / "config/mimeapps.list",
             "[Default Applications]\nx-scheme-handler/https=tovalo-test-browser.desktop\n");

  run_child(dir, bus.address(), false);
  EXPECT_TRUE(eventually([&] { return fs::exists(seen) && fs::file_size(seen) > 0; }));
  std::ifstream in(seen);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "https://example.test/?a=1&b=$(x)");
  fs::remove(seen);

  {
    SilentBus silent(dir / "silent-bus");
    run_child(dir, silent.address(), true);
  }
  fs::remove_all(dir);
}

}  // namespace
