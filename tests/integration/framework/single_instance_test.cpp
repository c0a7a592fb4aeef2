// The single-instance guard: a second start hands over its folder and arguments and exits 0;
// one whose message was not taken says so and exits 1.

#include "framework/single_instance.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>

#include "headless_app.hpp"

namespace {

framework::Context guarded_context() {
  framework::Context c;
  c.identity = {"Tovalo", "0.4.1", "test.tovalo.single"};
  return c;
}

// The second start, as a process of its own.
void start_again() {
  char arg0[] = "tovalo", arg1[] = "--settings", arg2[] = "/etc/passwd";
  char* argv[] = {arg0, arg1, arg2};
  framework::set_process_arguments(3, argv);
  framework::Builder b;
  b.service(std::make_unique<framework::SingleInstance>(
      [](framework::App&, std::vector<std::string>, std::string) {}));
  (void)b.build(guarded_context(), std::make_unique<framework::headless::HeadlessBackend>());
  std::exit(7);  // not reached when the guard hands over
}

// A second start whose arguments are too long to hand over: one line, code 1, and no fifty
// retries.
void start_again_too_long() {
  std::string long_arg(70000, 'a');
  char arg0[] = "tovalo";
  char* argv[] = {arg0, long_arg.data()};
  framework::set_process_arguments(2, argv);
  // Taken before any build, as the program does before it opens the display.
  (void)framework::SingleInstance::claim("test.tovalo.single");
  std::exit(7);
}

TEST(SingleInstance, SecondStartHandsOverAndExitsZero) {
  // Forked without exec, so the child shares this test's folder and finds the first copy.
  GTEST_FLAG_SET(death_test_style, "fast");
  auto runtime = std::filesystem::temp_directory_path() / ("tovalo-si-" + std::to_string(getpid()));
  std::filesystem::create_directories(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);

  std::promise<std::pair<std::vector<std::string>, bool>> received;
  tovalo::testing::HeadlessApp first(guarded_context(), [&](framework::Builder& b) {
    b.service(std::make_unique<framework::SingleInstance>(
        [&](framework::App& app, std::vector<std::string> args, std::string cwd) {
          received.set_value({args, app.on_main_thread() && !cwd.empty()});
        }));
  });
  ASSERT_TRUE(first.built()) << first.build_error();

  EXPECT_EXIT(start_again(), ::testing::ExitedWithCode(0), "");

  auto future = received.get_future();
  ASSERT_EQ(future.wait_for(tovalo::testing::kStateWait), std::future_status::ready);
  auto [args, on_main] = future.get();
  EXPECT_EQ(args, (std::vector<std::string>{"--settings", "/etc/passwd"}));
  EXPECT_TRUE(on_main);

  // A peer of the same user holds the socket and trickles bytes, never a line end: it is cut
  // off after a short time, and the next start's message is still taken.
  received = {};
  std::atomic<bool> stop_trickle{false};
  std::thread trickler([&] {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    auto path = (runtime / "test.tovalo.single.sock").string();
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      while (!stop_trickle && send(fd, "x", 1, MSG_NOSIGNAL) == 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    close(fd);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EXIT(start_again(), ::testing::ExitedWithCode(0), "");
  auto again = received.get_future();
  EXPECT_EQ(again.wait_for(tovalo::testing::kStateWait), std::future_status::ready);
  stop_trickle = true;
  trickler.join();

  auto started = std::chrono::steady_clock::now();
  EXPECT_EXIT(start_again_too_long(), ::testing::ExitedWithCode(1),
              "^tovalo: second start: hand-over message too large \\([0-9]+ bytes\\)\n$");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  first.stop();
  std::filesystem::remove_all(runtime);
}

}  // namespace
